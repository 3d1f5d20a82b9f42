// Filling the library records from rows, and writing their JSON forms in fixed key order.
#include "store/records.h"

#include "store/media_path.h"
#include "store/json_text.h"
#include "util/files.h"
#include "util/text.h"

namespace quip {

namespace {

// Text for a JSON tree: nlohmann refuses invalid UTF-8 when dumping, so repair it here.
Json text_value(const std::string& s) {
  // Valid text goes in unchanged; only text that fails the check is repaired.
  return is_valid_utf8(s) ? Json(s) : Json(to_valid_utf8(s));
}
Json opt_text_value(const std::optional<std::string>& s) {
  // An absent value is written as null and its key is kept, so a record has the same keys whatever
  // its values.
  return s ? text_value(*s) : Json(nullptr);
}
Json opt_int_value(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json text_list(const std::vector<std::string>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const auto& s : list) out.push_back(text_value(s));
  return out;
}

// media_path as text, built without intermediate path objects (this runs once a row when
// the whole library is listed).
std::string meme_path_text(const std::filesystem::path& media_dir, const std::string& sha,
                           const std::string& ext) {
  // An empty hash has no leading characters to name a folder with, so media_path decides this
  // case.
  if (sha.empty()) return path_text(media_path(media_dir, sha, ext));
  const std::string& base = media_dir.native();
  std::string out;
  // The 4 covers the two-character folder and the slash on each side of it, and the 1 is the dot
  // before the extension.
  out.reserve(base.size() + 4 + sha.size() + 1 + ext.size());
  out += base;
  // With "/m" as the folder, "abcd12" as the hash and "png" as the extension the result is
  // "/m/ab/abcd12.png", and "/m/" gives the same. An empty folder gets no slash, which would make
  // the path absolute.
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(sha, 0, 2);
  out += '/';
  out += sha;
  out += '.';
  out += ext;
  return out;
}

Json parse_members(const std::string& text) {
  // The false argument turns parse exceptions off. Text that is not JSON then reads as an empty
  // list, so one bad members column does not stop a binder from loading. Valid JSON of another
  // type is passed on as it is.
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded()) return Json::array();
  return v;
}

}  // namespace

// Columns are read by position, so the query must select 25 of them in exactly this order, 0 to
// 24. The first column that cannot be read ends the mapping with its error. Tags and binders are
// not columns here and stay empty for the caller to fill.
Result<Meme> map_meme_row(const Stmt& r, const std::filesystem::path& media_dir) {
  Meme m;
  QUIP_TRY(m.id, r.text(0));
  QUIP_TRY(m.file.sha256, r.text(1));
  QUIP_TRY(std::string_view kind, r.text_view(2));
  m.file.kind = MemeKind::parse(kind);
  QUIP_TRY(m.file.mime, r.text(3));
  QUIP_TRY(m.file.ext, r.text(4));
  QUIP_TRY(m.file.bytes, r.integer(5));
  QUIP_TRY(m.file.width, r.opt_integer(6));
  QUIP_TRY(m.file.height, r.opt_integer(7));
  QUIP_TRY(m.title, r.text(8));
  QUIP_TRY(m.slug, r.text(9));
  QUIP_TRY(m.source_url, r.opt_text(10));
  QUIP_TRY(m.template_, r.opt_text(11));
  QUIP_TRY(m.parent_id, r.opt_text(12));
  QUIP_TRY(m.favorite, r.flag(13));
  QUIP_TRY(m.use_count, r.integer(14));
  QUIP_TRY(m.last_used_at, r.opt_integer(15));
  QUIP_TRY(m.owner_id, r.opt_text(16));
  QUIP_TRY(m.owner_name, r.opt_text(17));
  QUIP_TRY(m.thumb, r.opt_text(18));
  QUIP_TRY(m.dirty, r.flag(19));
  QUIP_TRY(m.created_at, r.integer(20));
  QUIP_TRY(m.updated_at, r.integer(21));
  QUIP_TRY(m.found_text, r.opt_text(22));
  QUIP_TRY(m.suggestion, r.opt_text(23));
  QUIP_TRY(m.described_at, r.opt_integer(24));
  // The path is derived, not stored in the row, so this must come after the hash and extension
  // have been read.
  m.path = meme_path_text(media_dir, m.file.sha256, m.file.ext);
  return m;
}

// Takes eleven columns by position, 0 to 10. Members are stored as JSON text and parsed into a
// tree here, so that binder_to_json can nest them as JSON and not as a quoted string.
Result<Binder> map_binder_row(const Stmt& r) {
  Binder b;
  QUIP_TRY(b.id, r.text(0));
  QUIP_TRY(b.name, r.text(1));
  QUIP_TRY(b.emoji, r.text(2));
  QUIP_TRY(b.shared, r.flag(3));
  QUIP_TRY(b.owner_id, r.opt_text(4));
  QUIP_TRY(b.invite_code, r.opt_text(5));
  QUIP_TRY(std::string members, r.text(6));
  b.members = parse_members(members);
  QUIP_TRY(b.cursor, r.integer(7));
  QUIP_TRY(b.position, r.integer(8));
  QUIP_TRY(b.created_at, r.integer(9));
  QUIP_TRY(b.count, r.integer(10));
  return b;
}

// Takes seven columns by position, 0 to 6. The project's documents are not among them.
Result<ProjectSummary> map_project_row(const Stmt& r) {
  ProjectSummary p;
  QUIP_TRY(p.id, r.text(0));
  QUIP_TRY(p.name, r.text(1));
  QUIP_TRY(p.thumb, r.opt_text(2));
  QUIP_TRY(p.created_at, r.integer(3));
  QUIP_TRY(p.updated_at, r.integer(4));
  QUIP_TRY(p.meme_id, r.opt_text(5));
  QUIP_TRY(p.unsaved, r.flag(6));
  return p;
}

// ---- JSON trees ----

Json meme_to_json(const Meme& m) {
  // append_meme writes the same keys in the same order directly as text. A field added, renamed or
  // moved here must be changed there too, or the two forms of a meme will differ.
  Json j = Json::object();
  j["id"] = text_value(m.id);
  j["sha256"] = text_value(m.file.sha256);
  j["kind"] = text_value(std::string(m.file.kind.text()));
  j["mime"] = text_value(m.file.mime);
  j["ext"] = text_value(m.file.ext);
  j["bytes"] = m.file.bytes;
  j["width"] = opt_int_value(m.file.width);
  j["height"] = opt_int_value(m.file.height);
  j["title"] = text_value(m.title);
  j["slug"] = text_value(m.slug);
  j["sourceUrl"] = opt_text_value(m.source_url);
  j["template"] = opt_text_value(m.template_);
  j["parentId"] = opt_text_value(m.parent_id);
  j["favorite"] = m.favorite;
  j["useCount"] = m.use_count;
  j["lastUsedAt"] = opt_int_value(m.last_used_at);
  j["ownerId"] = opt_text_value(m.owner_id);
  j["ownerName"] = opt_text_value(m.owner_name);
  j["thumb"] = opt_text_value(m.thumb);
  j["dirty"] = m.dirty;
  j["createdAt"] = m.created_at;
  j["updatedAt"] = m.updated_at;
  j["foundText"] = opt_text_value(m.found_text);
  j["suggestion"] = opt_text_value(m.suggestion);
  j["describedAt"] = opt_int_value(m.described_at);
  j["tags"] = text_list(m.tags);
  j["binders"] = text_list(m.binders);
  j["path"] = text_value(m.path);
  return j;
}

Json memes_to_json(const std::vector<Meme>& memes) {
  Json out = Json::array();
  for (const auto& m : memes) out.push_back(meme_to_json(m));
  return out;
}

Json binder_to_json(const Binder& b) {
  Json j = Json::object();
  j["id"] = text_value(b.id);
  j["name"] = text_value(b.name);
  j["emoji"] = text_value(b.emoji);
  j["shared"] = b.shared;
  j["ownerId"] = opt_text_value(b.owner_id);
  j["inviteCode"] = opt_text_value(b.invite_code);
  // The tree is copied in without text_value, so strings inside it may still hold invalid UTF-8.
  // Turning the result into text needs an error handler such as the one in dump below.
  j["members"] = b.members;
  j["cursor"] = b.cursor;
  j["position"] = b.position;
  j["createdAt"] = b.created_at;
  j["count"] = b.count;
  return j;
}

Json project_summary_to_json(const ProjectSummary& p) {
  Json j = Json::object();
  j["id"] = text_value(p.id);
  j["name"] = text_value(p.name);
  j["thumb"] = opt_text_value(p.thumb);
  j["createdAt"] = p.created_at;
  j["updatedAt"] = p.updated_at;
  j["memeId"] = opt_text_value(p.meme_id);
  j["unsaved"] = p.unsaved;
  return j;
}

// ---- JSON text ----

namespace {
// Builds the text without a Json tree for each meme. Keys and order must stay equal to those of
// meme_to_json.
void append_meme(std::string& o, const Meme& m) {
  namespace jt = json_text;
  o += '{';
  // The flag marks the first key of the object, the one that has no comma before it.
  jt::key(o, "id", true); jt::string(o, m.id);
  jt::key(o, "sha256"); jt::string(o, m.file.sha256);
  jt::key(o, "kind"); jt::string(o, m.file.kind.text());
  jt::key(o, "mime"); jt::string(o, m.file.mime);
  jt::key(o, "ext"); jt::string(o, m.file.ext);
  jt::key(o, "bytes"); jt::integer(o, m.file.bytes);
  jt::key(o, "width"); jt::opt_integer(o, m.file.width);
  jt::key(o, "height"); jt::opt_integer(o, m.file.height);
  jt::key(o, "title"); jt::string(o, m.title);
  jt::key(o, "slug"); jt::string(o, m.slug);
  jt::key(o, "sourceUrl"); jt::opt_string(o, m.source_url);
  jt::key(o, "template"); jt::opt_string(o, m.template_);
  jt::key(o, "parentId"); jt::opt_string(o, m.parent_id);
  jt::key(o, "favorite"); jt::boolean(o, m.favorite);
  jt::key(o, "useCount"); jt::integer(o, m.use_count);
  jt::key(o, "lastUsedAt"); jt::opt_integer(o, m.last_used_at);
  jt::key(o, "ownerId"); jt::opt_string(o, m.owner_id);
  jt::key(o, "ownerName"); jt::opt_string(o, m.owner_name);
  jt::key(o, "thumb"); jt::opt_string(o, m.thumb);
  jt::key(o, "dirty"); jt::boolean(o, m.dirty);
  jt::key(o, "createdAt"); jt::integer(o, m.created_at);
  jt::key(o, "updatedAt"); jt::integer(o, m.updated_at);
  jt::key(o, "foundText"); jt::opt_string(o, m.found_text);
  jt::key(o, "suggestion"); jt::opt_string(o, m.suggestion);
  jt::key(o, "describedAt"); jt::opt_integer(o, m.described_at);
  jt::key(o, "tags"); jt::strings(o, m.tags);
  jt::key(o, "binders"); jt::strings(o, m.binders);
  jt::key(o, "path"); jt::string(o, m.path);
  o += '}';
}

// `one` appends its element to the string it is given, and the commas and brackets are added here.
// No elements give "[]" and two give "[a,b]".
template <class T, class F>
std::string write_list(const std::vector<T>& list, F&& one) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    one(out, list[i]);
  }
  out += ']';
  return out;
}

// The default handler throws on invalid UTF-8; this one replaces the bad bytes, so a single
// damaged string cannot fail a whole list.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace

std::string write_meme_json(const Meme& meme) {
  std::string out;
  append_meme(out, meme);
  return out;
}

std::string write_memes_json(const std::vector<Meme>& memes) {
  std::string out;
  append_memes_json(out, memes);
  return out;
}

// Adds to what `out` already holds. `room_after` is extra space reserved for text the caller will
// append after the list, so that it need not reallocate either; it does not affect what is
// written.
void append_memes_json(std::string& out, const std::vector<Meme>& memes, size_t room_after) {
  // Reserved from the texts' own lengths: a guess that falls short reallocates, copying tens of
  // megabytes into memory that must be faulted in again.
  size_t size = out.size() + 2 + room_after;
  for (const Meme& m : memes) {
    size += 640 + m.id.size() + m.file.sha256.size() + m.title.size() + m.slug.size() +
            m.path.size();
    for (const auto* t : {&m.source_url, &m.template_, &m.parent_id, &m.owner_id, &m.owner_name,
                          &m.thumb, &m.found_text, &m.suggestion}) {
      // The extra eighth leaves room for escaping, which makes text longer: 800 bytes count as
      // 900.
      if (*t) size += (*t)->size() + (*t)->size() / 8;
    }
    // The 3 is for two quotes and a comma.
    for (const auto& t : m.tags) size += t.size() + 3;
    for (const auto& b : m.binders) size += b.size() + 3;
  }
  // reserve takes the total capacity, which is why the sum began with the present size of `out`.
  // Falling short costs only a reallocation, since the string still grows as needed.
  out.reserve(size);
  out += '[';
  for (size_t i = 0; i < memes.size(); ++i) {
    if (i) out += ',';
    append_meme(out, memes[i]);
  }
  out += ']';
}

std::string write_binders_json(const std::vector<Binder>& binders) {
  // Each binder becomes a tree of its own that is dumped and freed before the next, so the whole
  // list is never held as one tree.
  return write_list(binders, [](std::string& o, const Binder& b) { o += dump(binder_to_json(b)); });
}

std::string write_project_summaries_json(const std::vector<ProjectSummary>& projects) {
  // Goes through the tree form like the binders, so project_summary_to_json remains the one place
  // that sets the keys.
  return write_list(projects, [](std::string& o, const ProjectSummary& p) {
    o += dump(project_summary_to_json(p));
  });
}

}  // namespace quip
