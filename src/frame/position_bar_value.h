#pragma once
// Sets the position bar's value the way the engine moves it while playing: many times for each
// pixel the thumb travels. The value is always the one given (the bar's keys step from it), but
// the bar is laid out and painted again only when the thumb's place changes.

#include <gtk/gtk.h>

class wxSlider;

namespace pelmora {

class PositionBarValue {
  public:
    explicit PositionBarValue(wxSlider* bar) : m_bar(bar) {}

    void Set(int value);

  private:
    // Where the thumb starts for `value`, in the bar's pixels, the way GTK places it: its
    // travel times the value's share of the range, rounded down.
    int ThumbPlace(int value) const;
    // Learns the thumb's travel for the bar's present width and range, from the places GTK gives
    // it at both ends of the range.
    void LearnTravel();
    void SetAndLayOut(int value);

    wxSlider* m_bar;
    GtkWidget* m_scale = nullptr;
    int m_width = -1;  // the bar's width, minimum and maximum the travel was learnt for
    int m_minimum = 0;
    int m_maximum = 0;
    int m_start = 0;   // the thumb's place at the minimum
    int m_travel = 0;  // and how far it moves up to the maximum
};

}  // namespace pelmora
