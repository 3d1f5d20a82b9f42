// Meme file commands: paths to drag out, showing a file in the file manager, saving a meme or
// rendered bytes where the user chose, reading a meme's bytes, and replacing a meme's picture.
// Saves go to absolute paths only, through a temporary file in the destination's folder that
// is renamed over the target when complete, so a failed save never leaves half a file.

#include <optional>
#include <string>

#include "commands/memes/command_support.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "store/media_path.h"
#include "media/probe.h"
#include "media/remove.h"
#include "media/sniff.h"
#include "media/work_files.h"
#include "platform/platform.h"
#include "store/meme_queries.h"
#include "util/files.h"
#include "util/sha256.h"

namespace quip::app {
namespace {

namespace fs = std::filesystem;

// Both save commands test for a full path before asking the platform, so a relative path gets this
// message and not the next.
constexpr const char* kNotAbsolute = "Choose a full path to save to.";
constexpr const char* kNotChosen = "Choose where to save it in the save dialog first.";

// Hands out a named copy in the work folder, not the library's own file, whose path is built from
// a digest.
CommandResult drag_path(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(quip::Meme meme, find_meme_file(*state, ctx.text("id")));
  QUIP_CHECK(ensure_work_folder(*state));
  QUIP_TRY(fs::path copy, quip::export_named_copy(state->work_dir, meme));
  return json(path_text_lossy(copy));
}

CommandResult render_path(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  // Only an absent header falls back to "meme"; an empty one is passed on as it is.
  std::string name = ctx.header("x-name").value_or("meme");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_CHECK(ensure_work_folder(*state));
  QUIP_TRY(fs::path file, quip::write_render_output(state->work_dir, body, name));
  return json(path_text_lossy(file));
}

CommandResult reveal_meme(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(quip::Meme meme, find_meme_file(*state, ctx.text("id")));
  QUIP_CHECK(ctx.platform().reveal_file(meme.path));
  return CommandResult::null();
}

CommandResult save_bytes(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  auto path = ctx.header_id("x-path");
  if (!path) return CommandResult::fail("missing path");
  fs::path dest(*path);
  if (!dest.is_absolute()) return CommandResult::fail(kNotAbsolute);
  // A full path is not enough: the platform must also accept this destination before anything is
  // written.
  if (!ctx.platform().save_destination_allowed(dest)) return CommandResult::fail(kNotChosen);
  QUIP_CHECK(quip::write_file_atomic(dest, body));
  return CommandResult::null();
}

// The meme is looked up before the destination is judged, so an unknown id is reported first even
// when the path is bad too.
CommandResult save_meme_as(CommandContext& ctx) {
  fs::path dest(ctx.text("dest"));
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(quip::Meme meme, find_meme_file(*state, ctx.text("id")));
  if (!dest.is_absolute()) return CommandResult::fail(kNotAbsolute);
  if (!ctx.platform().save_destination_allowed(dest)) return CommandResult::fail(kNotChosen);
  std::error_code ec;
  fs::path source(meme.path);
  // Compares the files themselves, not their spelling, so a link to the library file is caught as
  // well. A new destination fails the first test, and an error in either call counts as no match
  // and goes on to the copy.
  if (fs::exists(dest, ec) && fs::equivalent(dest, source, ec)) {
    // Copying a file over itself through a temporary name would still work, but a save into the
    // media folder is never what the user meant.
    return CommandResult::fail("That's the meme's own file in the library. Choose another place.");
  }
  QUIP_CHECK(quip::copy_file_atomic(source, dest));
  return CommandResult::null();
}

CommandResult read_media(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(quip::Meme meme, find_meme_file(*state, ctx.text("id")));
  QUIP_TRY(std::string bytes, quip::read_file(meme.path));
  return CommandResult::bytes(std::move(bytes));
}

// The picture is stored on disk first, then the row is switched to it in one transaction, and the
// old file goes last, so the row never names a file not yet written.
CommandResult replace_media(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  auto id = ctx.header_id("x-id");
  if (!id) return CommandResult::fail("missing id");
  auto template_text = ctx.header("x-template");
  // Only the header's presence counts, whatever its value.
  bool no_template = ctx.call().headers.find("x-no-template") != nullptr;
  auto info = quip::sniff_media(body);
  if (!info) return CommandResult::fail("That isn't an image, GIF or video Quipstack can read.");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  std::string digest = quip::sha256_hex(body);
  fs::path target = quip::media_path(state->media_dir, digest, info->ext);
  std::error_code ec;
  // The path comes from the content's digest, so a file already there is reused, for example when
  // another meme has the same picture.
  if (!fs::exists(target, ec)) {
    QUIP_CHECK(quip::create_private_folders(target.parent_path()));
    QUIP_CHECK(quip::write_file_atomic(target, body));
  }
  auto size = quip::probe_image_size(body);
  json answer;
  {
    // Held from the lookup until the answer is built, covering the removal of the old file too.
    auto lock = state->db->lock();
    quip::Db& db = *state->db;
    QUIP_TRY(std::optional<quip::Meme> meme, quip::load_meme(db, state->media_dir, *id));
    if (!meme) return CommandResult::fail("That meme isn't in your library any more.");
    QUIP_TRY(auto tx, quip::Transaction::begin(db));
    quip::MemeFile media;
    media.sha256 = digest;
    // A sticker given a new still picture stays a sticker.
    const bool sticker =
        meme->file.kind == quip::MemeKind::Sticker && info->kind == quip::MemeKind::Image;
    // A sticker given a video takes the video's kind.
    media.kind = sticker ? quip::MemeKind::Sticker : info->kind;
    media.mime = info->mime;
    media.ext = info->ext;
    media.bytes = static_cast<int64_t>(body.size());
    // When no size can be read, width and height keep their defaults.
    if (size) {
      media.width = size->width;
      media.height = size->height;
    }
    QUIP_TRY(std::optional<quip::StoredFile> old, quip::replace_meme_media(db, *id, media, /*mark_dirty=*/true));
    // With `x-template` its text is stored, even if `x-no-template` came too; with `x-no-template`
    // alone an empty value is; with neither the template is left alone.
    if (template_text || no_template) {
      quip::MemePatch patch;
      patch.template_ = template_text ? std::optional<std::string>(*template_text) : std::optional<std::string>();
      QUIP_CHECK(quip::patch_meme(db, *id, patch, /*mark_dirty=*/true));
    }
    bool remove_old = false;
    // An equal digest means the old file is also the new one and must stay. Otherwise the check
    // runs after the row has moved on, so this meme no longer counts as a user of the old file,
    // but another sharing it does.
    if (old && old->sha256 != digest) {
      QUIP_TRY(remove_old, quip::blob_unreferenced(db, old->sha256));
    }
    QUIP_TRY(std::optional<quip::Meme> updated, quip::load_meme(db, state->media_dir, *id));
    QUIP_CHECK(tx.commit());
    // Waits for the commit because a deleted file cannot be rolled back: had the commit failed,
    // the row would still need it.
    if (remove_old) quip::remove_media_files(*state, old->sha256, old->ext);
    if (!updated) return CommandResult::fail("That meme isn't in your library any more.");
    answer = quip::meme_to_json(*updated);
  }
  // Sent after the block above has released the database lock.
  ctx.library_changed();
  return answer;
}

}  // namespace

// The handlers are private to this file, so these names are the only way to reach them.
void register_file_commands(Dispatcher& d) {
  d.bind("drag_path", drag_path);
  d.bind("render_path", render_path);
  d.bind("reveal_meme", reveal_meme);
  d.bind("save_bytes", save_bytes);
  d.bind("save_meme_as", save_meme_as);
  d.bind("read_media", read_media);
  d.bind("replace_media", replace_media);
}

}  // namespace quip::app
