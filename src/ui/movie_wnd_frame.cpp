// How a display window reaches the main window. Kept apart from the window itself so that the
// window can be built and tested without the main window.

#include "frame/player_frame.h"
#include "ui/movie_wnd.h"

namespace pelmora {

CMovieWnd::CMovieWnd(CPlayerFrame* frame, Player& player, int index)
    : CMovieWnd(Owner{[frame](const std::vector<std::string>& paths) {
                          if (frame) frame->QueueDroppedFiles(paths);
                      },
                      [frame](int id) {
                          if (frame) frame->ProcessCommandId(id);
                      }},
                player, index) {}

}  // namespace pelmora
