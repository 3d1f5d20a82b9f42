// Registration of the collection commands: ingest_url, ingest_clipboard, the video tools and
// the video link commands.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_collect_commands(Dispatcher& dispatcher);
void register_video_commands(Dispatcher& dispatcher);

}  // namespace quip::app
