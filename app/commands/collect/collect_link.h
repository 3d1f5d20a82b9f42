// The one road from a link to stored memes: resolve the link to media addresses, download at
// most ten of them one after another, store each with ingest_media under a title, with the link
// as its source and in the caller's binder, and announce the library change once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/app_handle.h"
#include "store/records.h"
#include "util/result.h"

namespace quip::app {

// Used by `ingest_url`, the clipboard ingest and the shell's save-link task. Blocks on the
// network: call it from a task, never from the main thread.
quip::Result<std::vector<quip::Meme>> collect_link(AppHandle& app, std::string_view link,
                                                   const std::optional<std::string>& binder);

}  // namespace quip::app
