// The 75 commands, grouped by area: library, hand-off and files, windows, collection, vision,
// sync, maintenance.
#include "dispatch/command_table.h"

#include <unordered_map>

namespace quip::app {
namespace {

using T = ArgType;
// Short names that keep a row readable. M runs the body on the main thread, so it holds that
// thread for as long as it works; K runs it as a task, as the rows for model work, downloads and
// web requests do.
constexpr auto M = RunsOn::Main;
constexpr auto K = RunsOn::Task;
// J takes a JSON object that is checked against the row's specs. R takes raw bytes, and each R row
// has an empty spec list because there are no JSON keys to check; store_blob, for one, reads its
// further values from headers.
constexpr auto J = BodyForm::JsonArgs;
constexpr auto R = BodyForm::Raw;

// Built on the first call and const from then on, so its rows never move. The span from
// command_table() and the pointers from find_command() rely on this and stay valid until the
// program's static objects are destroyed.
const std::vector<CommandInfo>& table() {
  // The order of specs within a row decides which problem is reported: delete_binder with neither
  // key is refused for `id`, not `dropOthers`. Record and RecordList specs carry a third value,
  // the name shown in the refusal: update_meme with 5 as its patch gives "invalid type: integer
  // `5`, expected struct MemePatch". A key that callers may leave out must be OptText, since
  // check_args demands the other types.
  static const std::vector<CommandInfo> t = {
      // Library
      {"bootstrap", J, {{"form", T::OptText}, {"part", T::OptText}, {"since", T::OptText}}, K, false},
      {"list_memes", J, {}, K, false},
      {"list_binders", J, {}, M, false},
      {"update_meme", J, {{"id", T::Text}, {"patch", T::Record, "MemePatch"}}, M, true},
      {"delete_meme", J, {{"id", T::Text}}, M, true},
      {"set_membership", J, {{"binderId", T::Text}, {"memeId", T::Text}, {"member", T::Bool}}, M, true},
      {"delete_binder", J, {{"id", T::Text}, {"dropOthers", T::Bool}}, M, true},
      {"ingest_bytes", R, {}, M, true},
      {"ingest_paths", J, {{"paths", T::TextList}, {"binderId", T::OptText}}, M, true},
      {"save_thumb", R, {}, M, false},
      {"copy_meme", J, {{"id", T::Text}}, M, false},
      {"copy_render", R, {}, M, false},
      {"copy_text", J, {{"text", T::Text}}, M, false},
      {"drop_render", R, {}, M, false},
      {"trigger_access", J, {{"ask", T::Bool}}, M, false},
      {"dismiss_picker", J, {}, M, false},
      // Hand-off, binders, settings, projects, meme files
      {"drop_meme", J, {{"id", T::Text}}, M, false},
      {"upsert_binder", J, {{"binder", T::Record, "BinderUpsert"}}, M, true},
      {"set_setting", J, {{"key", T::Text}, {"value", T::Json}}, M, false},
      {"list_projects", J, {}, M, false},
      {"get_project", J, {{"id", T::Text}}, M, false},
      {"save_project", J,
       {{"id", T::Text}, {"name", T::Text}, {"doc", T::Text}, {"thumb", T::OptText},
        {"memeId", T::OptText}, {"unsaved", T::Bool}},
       M, false},
      {"project_for_meme", J, {{"memeId", T::Text}}, M, false},
      {"project_saved_doc", J, {{"id", T::Text}}, M, false},
      {"delete_project", J, {{"id", T::Text}}, M, false},
      {"drag_path", J, {{"id", T::Text}}, M, false},
      {"render_path", R, {}, M, false},
      {"reveal_meme", J, {{"id", T::Text}}, M, false},
      {"save_bytes", R, {}, M, false},
      {"save_meme_as", J, {{"id", T::Text}, {"dest", T::Text}}, M, false},
      {"read_media", J, {{"id", T::Text}}, M, false},
      {"replace_media", R, {}, M, true},
      // Windows
      {"open_main", J, {{"view", T::OptText}}, M, false},
      {"open_picker_cmd", J, {}, M, false},
      {"open_privacy", J, {{"pane", T::Text}}, M, false},
      // Collection
      {"ingest_url", J, {{"url", T::Text}, {"binderId", T::OptText}}, K, true},
      {"ingest_clipboard", J, {{"binderId", T::OptText}}, K, true},
      {"video_tools_status", J, {}, M, false},
      {"video_tools_download", J, {}, K, false},
      {"video_link_info", J, {{"url", T::Text}}, K, false},
      {"video_link_clip", J, {{"url", T::Text}, {"start", T::Number}, {"end", T::Number}}, K, false},
      // Vision and search
      {"search_status", J, {}, K, false},
      {"search_download", J, {}, K, false},
      {"search_visual", J, {{"query", T::Text}}, K, false},
      {"steal_status", J, {}, M, false},
      {"steal_download", J, {}, K, false},
      {"steal_warm", J, {}, K, false},
      {"steal_detect", R, {}, K, false},
      {"steal_clean", R, {}, K, false},
      {"describe_image", R, {}, K, false},
      {"sticker_cut", R, {}, K, false},
      // Sync
      {"sync_outbox", J, {}, M, false},
      {"sync_mark", J, {{"binderId", T::Text}, {"memeId", T::Text}, {"op", T::Text}}, M, false},
      {"missing_shas", J, {{"shas", T::TextPairList}}, M, false},
      {"store_blob", R, {}, M, false},
      {"sync_apply", J,
       {{"binderId", T::Text}, {"me", T::Text}, {"memes", T::RecordList, "RemoteMeme"}, {"cursor", T::Int}},
       M, true},
      {"library_outbox", J, {{"limit", T::UInt}}, M, false},
      {"library_mark", J, {{"sent", T::Record, "Sent"}}, M, false},
      {"library_apply", J,
       {{"binders", T::RecordList, "InBinder"}, {"memes", T::RecordList, "InMeme"}, {"cursor", T::Int}},
       M, true},
      {"library_state", J, {}, M, false},
      {"library_restart", J, {}, M, false},
      {"device_name", J, {}, M, false},
      // Library maintenance and imports
      {"library_info", J, {}, M, false},
      {"library_backup", J, {{"dest", T::Text}}, K, false},
      {"library_inspect", J, {{"path", T::Text}}, M, false},
      {"library_restore", J, {{"path", T::Text}}, K, false},
      {"library_move", J, {{"to", T::Text}}, K, false},
      {"library_reset", J, {}, M, false},
      {"jestfolio_library", J, {}, M, false},
      {"import_jestfolio", J, {}, K, true},
      {"zephora_request_code", J, {{"server", T::Text}, {"email", T::Text}}, K, false},
      {"zephora_verify", J, {{"server", T::Text}, {"email", T::Text}, {"code", T::Text}}, K, false},
      {"zephora_adopt", J, {{"server", T::Text}, {"cookie", T::Text}}, M, false},
      {"zephora_get", J, {{"path", T::Text}}, K, false},
      {"zephora_forget", J, {}, M, false},
  };
  return t;
}

}  // namespace

// Hands out a view without copying the rows, in the order they are written above.
std::span<const CommandInfo> command_table() { return table(); }

// Answers nullptr for a name without a row, so callers must test the result. The match is exact,
// including case, unlike header names.
const CommandInfo* find_command(std::string_view name) {
  // The index is built once, on the first lookup. Its initializer calls table(), so the rows are
  // complete before the index is and are destroyed after it, which keeps its keys and pointers
  // from outliving them.
  static const std::unordered_map<std::string_view, const CommandInfo*> index = [] {
    std::unordered_map<std::string_view, const CommandInfo*> m;
    // The loop variable has to be a reference: the address of a copy would dangle after each turn.
    // emplace keeps an existing entry, so if two rows shared a name the first would be found.
    for (const CommandInfo& c : table()) m.emplace(c.name, &c);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace quip::app
