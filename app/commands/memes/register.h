// Registration of the memes area: the library as the front end sees it (bootstrap, listing,
// editing, deleting, memberships, binder deletion, ingest and thumbnails: meme_commands.cpp),
// the hand-off to other programs (handoff_commands.cpp), binder and settings writes
// (binder_setting_commands.cpp), Studio projects (project_commands.cpp) and files on disk
// (file_commands.cpp). register_memes_commands binds all of its parts.
#pragma once

#include "dispatch/dispatcher.h"

namespace quip::app {

void register_memes_commands(Dispatcher& dispatcher);

// The parts, one per file.
void register_meme_commands(Dispatcher& dispatcher);
void register_handoff_commands(Dispatcher& dispatcher);
void register_binder_setting_commands(Dispatcher& dispatcher);
void register_project_commands(Dispatcher& dispatcher);
void register_file_commands(Dispatcher& dispatcher);

}  // namespace quip::app
