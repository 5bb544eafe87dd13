#include "tool/progress.h"

#include <unistd.h>

#include <algorithm>

namespace pelmora {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

bool ProgressWanted(std::FILE* stream, bool quiet) {
    return !quiet && stream && isatty(fileno(stream)) == 1;
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, std::string label, int64_t total)
    : m_stream(stream),
      m_enabled(enabled && stream),
      m_label(std::move(label)),
      m_total(std::max<int64_t>(total, 1)) {}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Update(int64_t done) {
    if (!m_enabled || m_finished) return;
    done = std::clamp<int64_t>(done, 0, m_total);
    const int percent = static_cast<int>(done * 100 / m_total);
    if (percent == m_shownPercent) return;
    m_shownPercent = percent;
    Draw(done, percent);
}

void ProgressBar::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (!m_enabled || m_shownPercent < 0) return;
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
}

void ProgressBar::Draw(int64_t done, int percent) {
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '-');
    std::fprintf(m_stream, "\r%s [%s] %3d%% %lld/%lld", m_label.c_str(), bar.c_str(), percent,
                 static_cast<long long>(done), static_cast<long long>(m_total));
    std::fflush(m_stream);
}

}  // namespace pelmora
