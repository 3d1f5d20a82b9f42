// What a pulled own meme brings besides its fields: its memberships in the user's private
// binders and its Studio layers. Both write inside the caller's transaction, with
// `temp.lib_quiet` holding a row so the upload triggers stay silent; the meme's row exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "sync/records.h"
#include "util/result.h"

namespace quip::sync {

// Makes the meme's memberships in private binders equal to `binder_ids`: memberships not
// listed go; listed binders that exist locally and are private gain one (synced 1, added now);
// existing ones stay untouched. Shared binders are never touched; unknown ids are skipped.
Status apply_library_memberships(Db& db, std::string_view meme_id,
                                 const std::vector<std::string>& binder_ids);

// Stores the incoming layers (placeholders resolved against `media_dir`) as the meme's
// newest project: an unsaved newest project takes it as its saved copy only; a saved one takes
// it as document, saved copy and name; without any project a new one is made, under the
// incoming id when that is free. Without layers nothing is written.
Status apply_meme_layers(Db& db, const std::filesystem::path& media_dir, std::string_view meme_id,
                         const std::optional<Layers>& layers);

}  // namespace quip::sync
