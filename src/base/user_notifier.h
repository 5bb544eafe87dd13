#pragma once
// What the core tells the user. The desktop program shows a task-modal error box; the tool
// prints to stderr; tests record the texts.

#include <string>

#include "base/translatable.h"

namespace pelmora {

// "Memory cannot be allocated" and "the codec cannot be used", exactly as the user sees them.
inline constexpr const char* kMemoryMessage = TrNoop("ﾒﾓﾘが確保出来ません");
inline constexpr const char* kCodecMessage = TrNoop("CODECが使用出来ません");

class UserNotifier {
  public:
    virtual ~UserNotifier() = default;
    // An error box with no owner window, the default caption and the error icon.
    virtual void ShowErrorMessage(const std::string& utf8Text) = 0;
};

// Says nothing; for callers that have no user to tell.
class SilentNotifier final : public UserNotifier {
  public:
    void ShowErrorMessage(const std::string&) override {}
};

}  // namespace pelmora
