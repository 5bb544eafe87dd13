#pragma once
// The file-information dialog: the open movie's picture size, frames, rate, time and sound,
// with a button that shows its comment.

#include <wx/dialog.h>

#include <string>

#include "movie/file_info.h"

namespace pelmora {

namespace file_info_dlg {
inline constexpr int kImageSize = 1003;  // .. 1009: the values, top to bottom
inline constexpr int kChannels = 1009;
inline constexpr int kComment = 1043;
}  // namespace file_info_dlg

class CFileInfoDlg final : public wxDialog {
  public:
    // `info` as BuildFileInfo makes it, its texts in UTF-8.
    CFileInfoDlg(wxWindow* parent, const FileInfoTexts& info);

  private:
    void OnComment(wxCommandEvent& event);

    std::string m_channels;
    std::string m_frameRate;
    std::string m_frames;
    std::string m_soundType;
    std::string m_sampleRate;
    std::string m_imageSize;
    std::string m_time;
    std::string m_comment;
};

}  // namespace pelmora
