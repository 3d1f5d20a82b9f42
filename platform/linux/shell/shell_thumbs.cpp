// The core's thumbnails of pictures too large for the web view: a pass after every change of
// the library (and one at start), off the main thread; a pass that made any announces the change
// so that the cards show them.
#include "linux/shell/shell_app.h"
#include "media/picture_thumbs.h"

namespace quip::shell {

void ShellApp::make_large_picture_thumbs() {
  if (!state_ || !runtime_) return;
  if (thumbs_running_.exchange(true)) {
    thumbs_again_ = true;
    return;
  }
  runtime_->blocking().post([this] {
    size_t made = 0;
    do {
      auto r = quip::make_large_picture_thumbs(*state_->db, state_->media_dir, state_->thumbs_dir, thumbs_tried_);
      if (r.ok()) made += *r;
    } while (thumbs_again_.exchange(false));
    thumbs_running_ = false;
    if (made) (void)events_->emit("library-changed", nullptr, app::EventTarget::All);
    if (thumbs_again_.exchange(false)) make_large_picture_thumbs();
  });
}

}  // namespace quip::shell
