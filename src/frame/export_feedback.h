#pragma once
// What Convert and Export show while they write a file: the first status pane counts the
// progress and is painted at once whenever its text changes (the writing runs inside the
// command), says when it finished, and goes back to what it said when nothing was written.

#include <functional>
#include <initializer_list>
#include <string>

#include "movie/avi_export.h"

class wxFrame;
class wxWindow;

namespace pelmora {

// Runs `write` with the pane as its progress. Returns the failure message to show, empty when
// the file was written.
std::string WriteWithStatusPane(wxFrame& frame, std::initializer_list<wxWindow*> repaintAtStart,
                                const std::string& target, const std::string& moviePath,
                                const std::function<ExportResult(ExportProgress&)>& write);

}  // namespace pelmora
