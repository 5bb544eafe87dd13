#include "frame/position_bar_value.h"

#include <wx/slider.h>

namespace pelmora {

void PositionBarValue::Set(int value) {
    m_scale = m_bar->m_scale;
    const int width = gtk_widget_get_allocated_width(m_scale);
    if (width != m_width || m_bar->GetMin() != m_minimum || m_bar->GetMax() != m_maximum) {
        LearnTravel();
    }
    const int shown = m_bar->GetValue();
    if (value == shown || !gtk_widget_get_mapped(m_scale) ||
        ThumbPlace(value) != ThumbPlace(shown)) {
        SetAndLayOut(value);
        return;
    }
    // The thumb stays where it is: only the value changes. The range is not told, so it neither
    // lays itself out nor paints; were it laid out for another reason, it would put the thumb in
    // the same place.
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(m_scale));
    g_signal_handlers_block_matched(adjustment, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    m_scale);
    gtk_adjustment_set_value(adjustment, value);
    g_signal_handlers_unblock_matched(adjustment, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                      m_scale);
    // wx keeps the value it reports from the range's own signal, which is not sent now.
    m_bar->m_pos = value;
}

int PositionBarValue::ThumbPlace(int value) const {
    if (m_maximum <= m_minimum) return m_start;
    // In doubles and in this order, as GTK computes it, so that both round alike.
    const double share = (static_cast<double>(value) - m_minimum) / (m_maximum - m_minimum);
    return m_start + static_cast<int>(m_travel * share);
}

void PositionBarValue::LearnTravel() {
    const int value = m_bar->GetValue();
    m_width = gtk_widget_get_allocated_width(m_scale);
    m_minimum = m_bar->GetMin();
    m_maximum = m_bar->GetMax();
    int end = 0;
    SetAndLayOut(m_minimum);
    gtk_range_get_slider_range(GTK_RANGE(m_scale), &m_start, &end);
    SetAndLayOut(m_maximum);
    int maximumStart = 0;
    gtk_range_get_slider_range(GTK_RANGE(m_scale), &maximumStart, &end);
    m_travel = maximumStart - m_start;
    SetAndLayOut(value);
}

void PositionBarValue::SetAndLayOut(int value) {
    m_bar->SetValue(value);
    // GTK places the thumb anew only when it lays the bar out, and once the bar has been moved
    // by its own keys that no longer paints it: the thumb would show the old place until the
    // pointer passes over it. So the bar is laid out at once and painted after.
    GtkAllocation area;
    gtk_widget_get_allocation(m_scale, &area);
    gtk_widget_size_allocate(m_scale, &area);
    gtk_widget_queue_draw(m_scale);
}

}  // namespace pelmora
