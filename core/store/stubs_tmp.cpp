// Temporary bodies so that dependants can link while the real ones land.
#include "store/binder_queries.h"
#include "store/library.h"
#include "store/meme_queries.h"
#include "store/readers.h"
#include "store/records.h"
#include "store/rows.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/text_forms.h"

namespace quip {
namespace {
// Gives the store's readers, queries, JSON forms and parsers placeholder bodies, so that code
// calling them links. Functions returning a Result or Status fail at once with the single message
// made here, and neither read their arguments nor touch the database. Functions with a plain
// return type have no way to report an error, so they give an empty JSON shape or hand their input
// back. A name may have only one definition in a program, so a stub has to go when the real body
// is linked.
Error todo() { return error("Not available yet."); }
}  // namespace
// The same Error converts to whichever Result or Status a function returns, which is why one
// helper serves them all. Parameters stay unnamed because nothing reads them.
Result<Meme> map_meme_row(const Stmt&, const std::filesystem::path&) { return todo(); }
Result<Binder> map_binder_row(const Stmt&) { return todo(); }
Result<ProjectSummary> map_project_row(const Stmt&) { return todo(); }
// The object has no keys at all, so a caller that looks up a record's field finds it absent, not
// null.
Json meme_to_json(const Meme&) { return Json::object(); }
Json memes_to_json(const std::vector<Meme>&) { return Json::array(); }
Json binder_to_json(const Binder&) { return Json::object(); }
Json binders_to_json(const std::vector<Binder>&) { return Json::array(); }
Json project_summary_to_json(const ProjectSummary&) { return Json::object(); }
Json project_summaries_to_json(const std::vector<ProjectSummary>&) { return Json::array(); }
// The text forms agree with the Json stubs: parsing this gives the same empty object as
// meme_to_json.
std::string write_meme_json(const Meme&) { return "{}"; }
std::string write_memes_json(const std::vector<Meme>&) { return "[]"; }
std::string write_binders_json(const std::vector<Binder>&) { return "[]"; }
std::string write_project_summaries_json(const std::vector<ProjectSummary>&) { return "[]"; }
// An error instead of an empty vector, so a caller can tell this from a statement that matched no
// rows; the statement is not stepped.
Result<std::vector<std::string>> collect_text_column(Stmt&) { return todo(); }
Result<std::vector<std::pair<std::string, std::string>>> collect_member_pairs(Stmt&) { return todo(); }
Result<std::vector<std::pair<std::string, int64_t>>> collect_dirty_meme_rows(Stmt&) { return todo(); }
Result<std::vector<LibraryBinderRow>> collect_dirty_binder_rows(Stmt&) { return todo(); }
Result<std::vector<IndexRow>> collect_index_rows(Stmt&) { return todo(); }
Result<std::vector<OldMemeRow>> read_old_meme_rows(Stmt&) { return todo(); }
Result<std::vector<OldTagRow>> read_old_tag_rows(Stmt&) { return todo(); }
Result<std::vector<OldBinderRow>> read_old_binder_rows(Stmt&) { return todo(); }
Result<std::vector<OldMemberRow>> read_old_member_rows(Stmt&) { return todo(); }
Result<std::vector<OldProjectRow>> read_old_project_rows(Stmt&) { return todo(); }
Result<std::vector<Meme>> load_memes(Db&, const std::filesystem::path&) { return todo(); }
Result<std::optional<Meme>> load_meme(Db&, const std::filesystem::path&, std::string_view) { return todo(); }
// The writing functions fail before preparing a statement, so a caller that sees the error can
// rely on the rows being unchanged.
Status insert_meme_row(Db&, const NewMemeRow&) { return todo(); }
Status patch_meme(Db&, std::string_view, const MemePatch&, bool) { return todo(); }
Status set_tags(Db&, std::string_view, const std::vector<std::string>&) { return todo(); }
Status mark_meme_used(Db&, std::string_view) { return todo(); }
Result<std::optional<StoredFile>> replace_meme_media(Db&, std::string_view, const NewMedia&, bool) { return todo(); }
Status set_meme_thumb(Db&, std::string_view, std::string_view) { return todo(); }
Result<std::optional<StoredFile>> delete_meme_row(Db&, std::string_view) { return todo(); }
Result<bool> blob_unreferenced(Db&, std::string_view) { return todo(); }
Result<std::vector<ProjectSummary>> load_project_summaries(Db&) { return todo(); }
std::string slugify(std::string_view t) { return std::string(t); }
std::string normalize_tag(std::string_view t) { return std::string(t); }
// The count is ignored: take_chars("abcdef", 3) gives back all six characters.
std::string take_chars(std::string_view t, size_t) { return std::string(t); }
Result<std::vector<Binder>> load_binders(Db&) { return todo(); }
Status apply_membership(Db&, std::string_view, std::string_view, bool) { return todo(); }
// Fails for every key, whereas the body in settings.cpp succeeds with an empty optional when the
// key has no row.
Result<std::optional<std::string>> get_setting(Db&, std::string_view) { return todo(); }
Status put_setting(Db&, std::string_view, std::string_view) { return todo(); }
Result<SettingsMap> list_settings(Db&) { return todo(); }
Status migrate_schema(Db&) { return todo(); }
Status create_temp_objects(Db&) { return todo(); }
// Returns the bare message, without the "database: " prefix that schema.cpp puts before its
// failures, and creates no file.
Result<std::shared_ptr<Db>> open_library_db(const std::filesystem::path&) { return todo(); }
Result<std::filesystem::path> app_data_dir() { return todo(); }
// Hands back a copy of the given path without looking at the disk.
std::filesystem::path choose_library_dir(const std::filesystem::path& a) { return a; }
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path&) { return todo(); }
// Each overload needs its own body to link; this one fails by itself and does not go through the
// other.
Result<std::shared_ptr<AppState>> open_app_state() { return todo(); }
// Fails even for well-formed text such as {}, because the argument is not examined.
Result<Json> parse_json(std::string_view) { return todo(); }
Result<MemePatch> read_meme_patch(const Json&) { return todo(); }
Result<BinderUpsert> read_binder_upsert(const Json&) { return todo(); }
Result<InMeme> read_in_meme(const Json&) { return todo(); }
Result<std::vector<InMeme>> read_in_memes(const Json&) { return todo(); }
Result<Data> read_data(const Json&) { return todo(); }
Result<Layers> read_layers(const Json&) { return todo(); }
Result<InBinder> read_in_binder(const Json&) { return todo(); }
Result<std::vector<InBinder>> read_in_binders(const Json&) { return todo(); }
Result<RemoteMeme> read_remote_meme(const Json&) { return todo(); }
Result<std::vector<RemoteMeme>> read_remote_memes(const Json&) { return todo(); }
Result<Sent> read_sent(const Json&) { return todo(); }
Result<Region> read_region(const Json&) { return todo(); }
Result<std::vector<Region>> read_regions_text(std::string_view) { return todo(); }
Result<Pointer> read_pointer_text(std::string_view) { return todo(); }
// An empty object, not null, so a check for an object passes while its size is 0.
Json data_to_json(const Data&) { return Json::object(); }
Json layers_to_json(const Layers&) { return Json::object(); }
Json pointer_to_json(const Pointer&) { return Json::object(); }
}  // namespace quip
