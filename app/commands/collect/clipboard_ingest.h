// Bringing the clipboard into the library: copied files, a picture (PNG as it is, or a bitmap
// encoded as PNG), or copied text that is a link. Shared by `ingest_clipboard` and the quick
// save, which reports with a notification and the `collected` event.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dispatch/app_handle.h"
#include "store/records.h"
#include "util/result.h"

namespace quip::app {

inline constexpr const char* kClipboardEmpty = "The clipboard is empty.";
inline constexpr const char* kClipboardTextNotLink = "The clipboard has text, not a meme or a link to one.";
inline constexpr const char* kNoMediaFiles = "None of the copied files are images, GIFs or videos.";

// Runs on a worker thread; the clipboard is read before anything is stored or fetched.
quip::Result<std::vector<quip::Meme>> ingest_from_clipboard(AppHandle& app, const std::optional<std::string>& binder);

// The notification body of a successful quick save.
std::string quick_save_body(const std::vector<quip::Meme>& memes);

// Starts the quick save as a detached task and returns at once (tray item and save shortcut).
void spawn_quick_save(AppHandle& app);
void quick_save_task(AppHandle& app);

// Paths of a text/uri-list (file:// entries only; comments and other schemes skipped).
std::vector<std::string> file_paths_from_uri_list(std::string_view list);

}  // namespace quip::app
