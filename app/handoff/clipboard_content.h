// What goes on the clipboard when a meme is handed to another program, as X11 targets:
// a file as "text/uri-list" and "x-special/gnome-copied-files" (a copy, not a cut), and for a
// still picture also "image/png" and "image/bmp". A file offers no text target, so that a text
// field receives the file and not its path. Text is offered under the UTF-8 text targets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/result.h"

namespace quip::app {

// file:// URI of an absolute path, every byte outside the unreserved set and "/" escaped.
std::string file_uri(const std::filesystem::path& file);

// The targets for one file; `picture` holds the bytes of a still picture (any supported
// format) or is empty. Pictures that do not decode give the file targets only. Decoding and
// encoding happen here, before the clipboard is touched.
std::vector<ClipboardTarget> file_targets(const std::filesystem::path& file,
                                          std::optional<std::string_view> picture);

std::vector<ClipboardTarget> text_targets(std::string_view text);

// file_targets, then Platform::set_clipboard.
quip::Status write_clipboard_files(Platform& platform, const std::filesystem::path& file,
                                   std::optional<std::string_view> picture);

}  // namespace quip::app
