#pragma once
// Marks a text of the user interface that the desktop program shows in the user's language.
// The core has no toolkit and translates nothing: it passes its texts as they are, and the
// window translates them where it shows them. The catalog check finds the marked texts.

namespace pelmora {

constexpr const char* TrNoop(const char* utf8Source) {
    return utf8Source;
}

}  // namespace pelmora
