#pragma once
// A progress bar for long runs, drawn on one terminal line that it rewrites in place. Scripts
// read stderr too, so it is drawn only where a person watches: on a terminal, unless told to
// be quiet.

#include <cstdint>
#include <cstdio>
#include <string>

namespace pelmora {

// Whether a bar belongs on `stream`: a terminal, and not silenced.
bool ProgressWanted(std::FILE* stream, bool quiet);

class ProgressBar {
  public:
    // Draws nothing at all unless `enabled`. `total` is the amount that makes 100 %.
    ProgressBar(std::FILE* stream, bool enabled, std::string label, int64_t total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws only when the bar would look different, so a call per frame costs nothing.
    void Update(int64_t done);
    // Ends the line, so that what is printed next starts on a line of its own. Once.
    void Finish();

  private:
    void Draw(int64_t done, int percent);

    std::FILE* m_stream;
    bool m_enabled;
    std::string m_label;
    int64_t m_total;
    int m_shownPercent = -1;
    bool m_finished = false;
};

}  // namespace pelmora
