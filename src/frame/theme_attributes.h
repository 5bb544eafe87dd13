#pragma once
// A window that looks up its theme's font and colours once rather than at every paint. wxGTK
// asks the theme (a walk through GTK's style machinery) each time a window without a font or
// colours of its own is asked for them, and every device context a paint creates asks for all
// three; for the main window and its status bar, painted with every frame shown, that was
// more than the painting itself. The values kept are the theme's own, learnt again when the
// system's colours change.

#include <wx/event.h>
#include <wx/window.h>

namespace pelmora {

template <typename Window>
class ThemeAttributesOnce : public Window {
  public:
    using Window::Window;

    wxVisualAttributes GetDefaultAttributes() const override {
        return m_known ? m_attributes : Window::GetDefaultAttributes();
    }

  protected:
    // Once the window has been created.
    void LearnThemeAttributes() {
        m_attributes = Window::GetDefaultAttributes();
        m_known = true;
        this->Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
            m_attributes = Window::GetDefaultAttributes();
            event.Skip();
        });
    }

  private:
    wxVisualAttributes m_attributes;
    bool m_known = false;
};

}  // namespace pelmora
