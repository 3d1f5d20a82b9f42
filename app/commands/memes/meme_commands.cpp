// Library commands: loading the library for the front end, listing, editing and deleting
// memes, memberships and binder deletion, storing dropped or rendered files, thumbnails.
// Each takes the database lock once for its change and asks for `library-changed`, which the
// dispatcher emits after the body has returned and the lock is released.
#include <optional>
#include <string>
#include <vector>

#include "commands/memes/bootstrap_answer.h"
#include "commands/memes/command_support.h"
#include "commands/memes/register.h"
#include "dispatch/dispatcher.h"
#include "media/ingest.h"
#include "store/media_path.h"
#include "media/remove.h"
#include "media/title.h"
#include "store/binder_queries.h"
#include "store/meme_queries.h"
#include "store/readers.h"
#include "util/files.h"

namespace quip::app {
namespace {

using quip::AppState;
using quip::Meme;

CommandResult bootstrap(CommandContext& ctx) {
  // The page asks for the meme list in columns (store/meme_columns.h), a third of the bytes and
  // far less for its engine to build; without `form` the list is the records' own JSON.
  const std::optional<std::string> form = ctx.opt_text("form");
  const bool columns = form == "columns";
  if (form && !columns && *form != "list") return CommandResult::fail("Unknown bootstrap form: " + *form);
  // `part`: "first" asks only for the first screen (bootstrap_answer.h), which a window draws
  // while it asks for the rest.
  const std::optional<std::string> part = ctx.opt_text("part");
  const bool first = part == "first";
  if (part && !first) return CommandResult::fail("Unknown bootstrap part: " + *part);
  // `since`: the version of the answer the page holds; it is then given only what changed.
  const std::optional<std::string> since = ctx.opt_text("since");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto ahead = columns ? ctx.app().find_state<BootstrapAhead>() : nullptr;
  const BootstrapForm shape = columns ? BootstrapForm::Columns : BootstrapForm::List;
  // A caller that passes the answer on as it comes (the shell) gets a whole library's blocks
  // as they are read.
  const AnswerPart& parts = ctx.call().answer_part;
  if (ahead && !first && !since && parts) {
    if (auto streamed = ahead->stream(*state, parts)) {
      QUIP_TRY(std::string rest, std::move(*streamed));
      return CommandResult::json_text(std::move(rest));
    }
  } else if (ahead && !first) {
    ahead->wait_while_building();
  }
  {
    auto lock = state->db->lock();
    if (columns && since) {
      QUIP_TRY(std::optional<std::string> changes, write_bootstrap_changes(*state, *since));
      if (changes) return CommandResult::json_text(std::move(*changes));
    }
    if (first) {
      if (ahead) {
        if (auto text = ahead->take_first(*state)) return CommandResult::json_text(std::move(*text));
      }
      QUIP_TRY(std::string out, write_bootstrap_first(*state, shape));
      return CommandResult::json_text(std::move(out));
    }
    if (ahead) {
      if (auto text = ahead->take(*state)) return CommandResult::json_text(std::move(*text));
    }
  }
  QUIP_TRY(std::string out, write_bootstrap_answer(*state, shape, nullptr, parts));
  return CommandResult::json_text(std::move(out));
}

CommandResult list_memes(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  QUIP_TRY(std::vector<Meme> m, quip::load_memes(*state->db, state->media_dir));
  return CommandResult::json_text(quip::write_memes_json(m));
}

CommandResult list_binders(CommandContext& ctx) {
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  QUIP_TRY(std::vector<quip::Binder> b, quip::load_binders(*state->db));
  return CommandResult::json_text(quip::write_binders_json(b));
}

CommandResult update_meme(CommandContext& ctx) {
  std::string id = ctx.text("id");
  QUIP_TRY(quip::MemePatch patch, ctx.record<quip::MemePatch>("patch", quip::read_meme_patch));
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  std::optional<Meme> meme;
  {
    auto lock = state->db->lock();
    QUIP_TRY(auto tx, quip::Transaction::begin(*state->db));
    QUIP_CHECK(quip::patch_meme(*state->db, id, patch, /*mark_dirty=*/true));
    QUIP_TRY(meme, quip::load_meme(*state->db, state->media_dir, id));
    if (!meme) return CommandResult::fail("No such meme");
    QUIP_CHECK(tx.commit());
  }
  ctx.library_changed();
  return quip::meme_to_json(*meme);
}

CommandResult delete_meme(CommandContext& ctx) {
  std::string id = ctx.text("id");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  {
    auto lock = state->db->lock();
    QUIP_TRY(auto tx, quip::Transaction::begin(*state->db));
    QUIP_TRY(std::optional<quip::StoredFile> file, quip::delete_meme_row(*state->db, id));
    QUIP_CHECK(tx.commit());
    // Files go only after the rows are gone for good, still under the lock.
    if (file) quip::remove_media_files(*state, file->sha256, file->ext);
  }
  ctx.library_changed();
  return CommandResult::null();
}

CommandResult set_membership(CommandContext& ctx) {
  std::string binder = ctx.text("binderId");
  std::string meme = ctx.text("memeId");
  bool member = ctx.boolean("member");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  {
    auto lock = state->db->lock();
    QUIP_TRY(auto tx, quip::Transaction::begin(*state->db));
    QUIP_CHECK(quip::apply_membership(*state->db, binder, meme, member));
    QUIP_CHECK(tx.commit());
  }
  ctx.library_changed();
  return CommandResult::null();
}

CommandResult delete_binder(CommandContext& ctx) {
  std::string id = ctx.text("id");
  bool drop_others = ctx.boolean("dropOthers");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  {
    auto lock = state->db->lock();
    QUIP_TRY(std::vector<quip::StoredFile> files, quip::delete_binder(*state->db, id, drop_others));
    // Files go only after the rows are gone for good, still under the lock.
    for (const auto& f : files) quip::remove_media_files(*state, f.sha256, f.ext);
  }
  ctx.library_changed();
  return CommandResult::null();
}

// x-tags split at every comma (the store drops empty and repeated tags).
std::vector<std::string> split_tags(const std::optional<std::string>& header) {
  std::vector<std::string> tags;
  if (!header) return tags;
  size_t start = 0;
  while (true) {
    size_t comma = header->find(',', start);
    tags.push_back(header->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return tags;
}

CommandResult ingest_bytes(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  quip::IngestOptions opts;
  opts.title = ctx.header("x-title");
  if (!opts.title) {
    if (auto name = ctx.header("x-name")) opts.title = quip::title_from_name(*name);
  }
  opts.source = ctx.header("x-source");
  opts.binder = ctx.header_id("x-binder");
  opts.template_ = ctx.header("x-template");
  opts.parent = ctx.header_id("x-parent");
  if (auto kind = ctx.header("x-kind")) opts.kind = quip::MemeKind::parse(*kind);
  opts.tags = split_tags(ctx.header("x-tags"));
  opts.distinct = ctx.header("x-distinct").has_value();
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  QUIP_TRY(Meme meme, quip::ingest_media(*state->db, state->media_dir, body, opts));
  ctx.library_changed();
  return quip::meme_to_json(meme);
}

CommandResult ingest_paths(CommandContext& ctx) {
  std::vector<std::string> paths = ctx.texts("paths");
  std::optional<std::string> binder = ctx.opt_text("binderId");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  std::vector<quip::IngestFile> batch;
  for (const std::string& path : paths) {
    quip::IngestFile one{std::filesystem::path(path), {}};
    one.options.title = quip::title_from_name(path);
    one.options.binder = binder;
    batch.push_back(std::move(one));
  }
  // Streamed from each file (a large video is never held in memory whole), with one commit for
  // the whole drop; each file that fails still fails with its own message.
  std::vector<Meme> stored;
  std::vector<std::string> failures;
  for (auto& meme : quip::ingest_media_files(*state->db, state->media_dir, batch)) {
    if (meme.ok()) {
      stored.push_back(std::move(meme).value());
    } else {
      failures.push_back(meme.error());
    }
  }
  ctx.library_changed();
  if (stored.empty() && !failures.empty()) {
    std::string text;
    for (size_t i = 0; i < failures.size(); ++i) {
      if (i) text += '\n';
      text += failures[i];
    }
    return CommandResult::fail(std::move(text));
  }
  return CommandResult::json_text(quip::write_memes_json(stored));
}

CommandResult save_thumb(CommandContext& ctx) {
  QUIP_TRY(std::string_view body, ctx.raw_body());
  auto id = ctx.header_id("x-id");
  if (!id) return CommandResult::fail("missing id");
  auto wh = ctx.header("x-width");
  auto hh = ctx.header("x-height");
  QUIP_TRY(auto state, ctx.state<quip::AppState>());
  auto lock = state->db->lock();
  QUIP_TRY(std::optional<Meme> meme, quip::load_meme(*state->db, state->media_dir, *id));
  if (!meme) return CommandResult::fail("No such meme");
  QUIP_CHECK(quip::create_private_folders(state->thumbs_dir));
  std::filesystem::path file = quip::thumb_path(state->thumbs_dir, meme->file.sha256);
  QUIP_CHECK(quip::write_file_atomic(file, body));
  QUIP_CHECK(quip::set_meme_thumb(*state->db, *id, path_text_lossy(file)));
  if (!meme->file.width && wh && hh) {
    quip::MemePatch patch;
    patch.width = parse_i64_decimal(*wh);
    patch.height = parse_i64_decimal(*hh);
    if (patch.width || patch.height) QUIP_CHECK(quip::patch_meme(*state->db, *id, patch, /*mark_dirty=*/false));
  }
  return CommandResult::null();
}

}  // namespace

void register_meme_commands(Dispatcher& d) {
  d.bind("bootstrap", bootstrap);
  d.bind("list_memes", list_memes);
  d.bind("list_binders", list_binders);
  d.bind("update_meme", update_meme);
  d.bind("delete_meme", delete_meme);
  d.bind("set_membership", set_membership);
  d.bind("delete_binder", delete_binder);
  d.bind("ingest_bytes", ingest_bytes);
  d.bind("ingest_paths", ingest_paths);
  d.bind("save_thumb", save_thumb);
}

}  // namespace quip::app
