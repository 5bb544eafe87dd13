// The status bar's five panes, the position bar, and the style sheet that lets toolbar and
// position bar keep the small sizes the window was laid out for.

#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/fontutil.h>
#include <wx/slider.h>
#include <wx/statusbr.h>

#include <algorithm>

#include "base/format_text.h"
#include "frame/player_frame.h"
#include "frame/position_bar_value.h"
#include "frame/theme_attributes.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

constexpr int kPaneCount = 5;
constexpr int kQueuePane = 4;
// Room beside a pane's text: its border and the bar's margin, each on either side.
constexpr int kPaneTextMargin = 8;
// The position bar's height when the bars leave it room for nothing more.
constexpr int kPositionBarHeight = 24;

// GTK's default theme pads toolbar buttons to 37 x 35 pixels and gives a scale more height
// than 24 pixels: the window would not keep its size.
constexpr const char* kStyleSheet = R"css(
#pelmora-main toolbar { padding: 0px; margin: 0px; border-width: 0px; min-height: 0px; }
#pelmora-main toolbar button { padding: 2px 3px; margin: 0px; min-width: 0px; min-height: 0px; }
#pelmora-main toolbar separator { margin: 0px 2px; min-width: 1px; }
#pelmora-main scale { padding: 0px 6px; margin: 0px; min-height: 0px; }
#pelmora-main scale trough { min-height: 4px; margin: 0px; }
#pelmora-main scale slider { min-width: 10px; min-height: 14px; margin: -6px 0px; }
)css";

// The status bar as wx builds it, painting less with every frame shown. A pane whose text
// changed is painted at the window's next paint rather than at once: painting it at once means
// a paint of the main window and a round trip to the X server each time. A paint draws the
// panes it touches, not all five. And a text is measured, to tell whether it shows whole and
// needs a tooltip, when the pointer rests on it, not at every paint: measuring cost more than
// drawing.
class PaneStatusBar final : public ThemeAttributesOnce<wxStatusBar> {
  public:
    PaneStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
        : ThemeAttributesOnce<wxStatusBar>(parent, id, style, name) {
        LearnThemeAttributes();
        // Nothing here erases the background: the theme's is drawn, without a device context
        // made for an erase event first.
        SetBackgroundStyle(wxBG_STYLE_SYSTEM);
        Bind(wxEVT_PAINT, &PaneStatusBar::OnPaintPanes, this);
        Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
            m_textHeight = -1;
            event.Skip();
        });
        // After wx's own handler, which finds no pane cut short (nothing here tells it).
        g_object_set(m_widget, "has-tooltip", TRUE, nullptr);
        g_signal_connect(m_widget, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
    }

    bool SetFont(const wxFont& font) override {
        m_textHeight = -1;
        return ThemeAttributesOnce<wxStatusBar>::SetFont(font);
    }

  protected:
    void DoUpdateStatusText(int number) override {
        wxRect rect;
        if (GetFieldRect(number, rect)) Refresh(true, &rect);
    }

    // Where and how wx draws it, but with Pango directly: wx's DrawText measures the text
    // besides drawing it, which took five times as long as the drawing.
    void DrawFieldText(wxDC& dc, const wxRect& rect, int i, int textHeight) override {
        const wxString text = GetStatusText(i);
        if (text.empty()) return;
        const int x = rect.x + kFieldTextMargin + 1;
        const int y = static_cast<int>(((rect.height - textHeight) / 2) + rect.y + 0.5) + 1;
        auto* cr = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
        const wxFont font = dc.GetFont();
        const wxScopedCharBuffer utf8 = text.utf8_str();
        if (cr == nullptr || !font.IsOk() || utf8.length() == 0) {
            dc.SetClippingRegion(rect);
            dc.DrawText(text, x, y);
            dc.DestroyClippingRegion();
            return;
        }
        cairo_save(cr);
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_clip(cr);
        const wxColour colour = dc.GetTextForeground();
        cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0,
                              colour.Blue() / 255.0, colour.Alpha() / 255.0);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.length()));
        font.GTKSetPangoAttrs(layout);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_restore(cr);
    }

  private:
    // wx's margin between a pane's rectangle and its text.
    static constexpr int kFieldTextMargin = 2;

    static gboolean OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean, GtkTooltip* tooltip,
                                   gpointer self) {
        return static_cast<PaneStatusBar*>(self)->ShowWholeText(wxPoint(x, y), tooltip);
    }

    // A pane's text that does not show whole shows in a tooltip.
    gboolean ShowWholeText(const wxPoint& place, GtkTooltip* tooltip) {
        const int pane = GetFieldFromPoint(place);
        wxRect rect;
        if (pane == wxNOT_FOUND || !GetFieldRect(pane, rect)) return FALSE;
        const wxString text = GetStatusText(pane);
        if (text.empty()) return FALSE;
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        if (dc.GetTextExtent(text).x <= rect.width - 2 * kFieldTextMargin) return FALSE;
        gtk_tooltip_set_text(tooltip, text.utf8_str());
        return TRUE;
    }

    void OnPaintPanes(wxPaintEvent& event) {
        // The size grip is wx's to draw, and with it the whole bar.
        if (ShowsSizeGrip()) {
            event.Skip();
            return;
        }
        wxPaintDC dc(this);
        dc.SetFont(GetFont());
        // Pango measures the font anew each time it is asked.
        if (m_textHeight < 0) m_textHeight = dc.GetCharHeight();
        const int textHeight = m_textHeight;
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        const wxRegion& update = GetUpdateRegion();
        for (int i = 0; i < GetFieldsCount(); ++i) {
            wxRect rect;
            if (!GetFieldRect(i, rect)) continue;
            // A pane's border lies just outside its rectangle.
            if (update.Contains(rect.Inflate(GetBorderX(), GetBorderY())) == wxOutRegion) {
                continue;
            }
            DrawField(dc, i, textHeight);
        }
    }

    int m_textHeight = -1;  // of the bar's font, once measured
};

int WidthUnit(const wxFont& font) {
    const wxSize pixels = font.GetPixelSize();
    const int h = pixels.y != 0 ? std::abs(pixels.y) : std::abs(pixels.x);
    return (h + 1) / 2;
}

}  // namespace

void CPlayerFrame::ApplyWindowStyleSheet() {
    GtkWidget* window = GTK_WIDGET(GetHandle());
    gtk_widget_set_name(window, "pelmora-main");
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kStyleSheet, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return css;
    }();
    (void)provider;
}

wxStatusBar* CPlayerFrame::OnCreateStatusBar(int number, long style, wxWindowID id,
                                             const wxString& name) {
    auto* bar = new PaneStatusBar(this, id, style, name);
    bar->SetFieldsCount(number);
    return bar;
}

void CPlayerFrame::BuildStatusBar() {
    wxStatusBar* bar = CreateStatusBar(kPaneCount, wxSTB_SHOW_TIPS | wxFULL_REPAINT_ON_RESIZE);
    // The program has no menu prompts: pane 0 keeps its text while a menu or tool is hovered.
    SetStatusBarPane(-1);

    // Widths from the bar's font, each widened until its longest text shows whole.
    const int u = WidthUnit(bar->GetFont());
    auto fit = [&](int units, std::initializer_list<const char*> texts) {
        int width = units * u;
        for (const char* text : texts) {
            width = std::max(width, bar->GetTextExtent(ToWx(text)).x + kPaneTextMargin);
        }
        return width;
    };
    m_paneWidths = {-1, fit(4, {"9999"}), fit(4, {"9999"}), fit(1, {"7"}), fit(2, {"99"})};
    const int styles[kPaneCount] = {wxSB_FLAT, wxSB_NORMAL, wxSB_NORMAL, wxSB_NORMAL, wxSB_NORMAL};
    bar->SetStatusWidths(kPaneCount, m_paneWidths.data());
    bar->SetStatusStyles(kPaneCount, styles);

    SetStatusText(ToWx(FormatText("%4d", 0)), 1);
    SetStatusText(ToWx(FormatText("%4d", 1)), 2);
    SetStatusText(ToWx(FormatText("%2d", 0)), 4);
}

void CPlayerFrame::ShowQueueLength(const wxString& text) {
    // The queue has no limit: a pane laid out for two digits grows to show a longer count whole,
    // taking the room from the state pane.
    wxStatusBar* bar = GetStatusBar();
    const int needed = bar->GetTextExtent(text).x + kPaneTextMargin;
    if (needed > m_paneWidths[kQueuePane]) {
        m_paneWidths[kQueuePane] = needed;
        bar->SetStatusWidths(kPaneCount, m_paneWidths.data());
    }
    SetStatusText(text, kQueuePane);
}

void CPlayerFrame::BuildPositionBar() {
    m_posBar = new wxSlider(this, wxID_ANY, 0, 0, 1, wxPoint(0, 0), wxSize(182, kPositionBarHeight),
                            wxSL_HORIZONTAL);
    m_posBarMax = 1;
    m_posBarValue = std::make_unique<PositionBarValue>(m_posBar);
    m_posBar->Disable();
    m_posBar->Bind(wxEVT_SCROLL_TOP, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_BOTTOM, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_LINEUP, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_LINEDOWN, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_PAGEUP, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_PAGEDOWN, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_THUMBTRACK, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_THUMBRELEASE, &CPlayerFrame::OnPositionBarScroll, this);
    m_posBar->Bind(wxEVT_SCROLL_CHANGED, &CPlayerFrame::OnPositionBarScroll, this);
    g_signal_connect(m_posBar->m_scale, "button-press-event", G_CALLBACK(OnPositionBarPress), this);
}

int CPlayerFrame::OnPositionBarPress(GtkWidget* scale, GdkEventButton* event, void* self) {
    // While playing only a drag of the thumb seeks. GTK moves the thumb to a click in the
    // channel and drags it from there, which would seek; the click is let through only onto the
    // thumb itself.
    auto* frame = static_cast<CPlayerFrame*>(self);
    if (event->type != GDK_BUTTON_PRESS || frame->m_player.State() != PlayState::Playing) {
        return FALSE;
    }
    int thumbStart = 0;
    int thumbEnd = 0;
    gtk_range_get_slider_range(GTK_RANGE(scale), &thumbStart, &thumbEnd);
    const bool onThumb = event->x >= thumbStart && event->x < thumbEnd;
    return onThumb ? FALSE : TRUE;
}

void CPlayerFrame::SetPositionRange(int minimum, int maximum) {
    // A movie of one frame has the range 0..0, which a GTK scale refuses; the bar then keeps
    // one step more than the movie has, and positions past the end are never handed on.
    m_posBarMax = maximum;
    m_posBar->SetRange(minimum, std::max(maximum, minimum + 1));
}

void CPlayerFrame::OnPositionBarScroll(wxScrollEvent& event) {
    const wxEventType type = event.GetEventType();
    PositionBarEvent code = PositionBarEvent::EndScroll;
    if (type == wxEVT_SCROLL_TOP)
        code = PositionBarEvent::Left;
    else if (type == wxEVT_SCROLL_BOTTOM)
        code = PositionBarEvent::Right;
    else if (type == wxEVT_SCROLL_LINEUP)
        code = PositionBarEvent::LineLeft;
    else if (type == wxEVT_SCROLL_LINEDOWN)
        code = PositionBarEvent::LineRight;
    else if (type == wxEVT_SCROLL_PAGEUP)
        code = PositionBarEvent::PageLeft;
    else if (type == wxEVT_SCROLL_PAGEDOWN)
        code = PositionBarEvent::PageRight;
    else if (type == wxEVT_SCROLL_THUMBTRACK)
        code = PositionBarEvent::ThumbTrack;
    else if (type == wxEVT_SCROLL_THUMBRELEASE)
        code = PositionBarEvent::ThumbPosition;
    if (m_posBar->GetValue() > m_posBarMax) m_posBar->SetValue(m_posBarMax);
    const int position = std::min(event.GetPosition(), m_posBarMax);
    m_inPositionBarScroll = true;
    m_player.OnHScroll(code, position);
    m_inPositionBarScroll = false;
    wxWakeUpIdle();
}

}  // namespace pelmora
