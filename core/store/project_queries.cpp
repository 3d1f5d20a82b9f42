// Studio project rows.
#include "store/project_queries.h"

namespace quip {
namespace {

// Shared by the two document loaders, which differ only in the column they select. The query must
// take the id as ?1 and return the text as column 0. A failed prepare or step comes back as an
// error, while no matching row is a success holding an empty optional.
Result<std::optional<std::string>> project_text(Db& db, const char* sql, std::string_view id) {
  QUIP_TRY(Stmt st, db.prepare(sql));
  st.bind(1, id);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<std::string>();
  // A NULL column also gives an empty optional, the same answer as no row.
  return st.opt_text(0);
}

}  // namespace

Result<std::optional<std::string>> load_project_doc(Db& db, std::string_view id) {
  return project_text(db, "SELECT doc FROM projects WHERE id = ?1", id);
}

Result<std::optional<std::string>> load_project_saved_doc(Db& db, std::string_view id) {
  return project_text(db, "SELECT saved_doc FROM projects WHERE id = ?1", id);
}

// For example, a new project saved with unsaved true starts with a NULL saved_doc. A later save
// with unsaved false copies its doc there, and the next one with unsaved true replaces doc but
// leaves that copy alone.
Status save_project(Db& db, const ProjectSave& p, int64_t now_ms) {
  // One statement: the database picks saved_doc from ?7 in both branches.
  QUIP_TRY(Stmt st, db.prepare(
                        "INSERT INTO projects (id, name, doc, thumb, created_at, updated_at, meme_id, unsaved, saved_doc) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, CASE WHEN ?7 THEN NULL ELSE ?3 END) "
                        "ON CONFLICT(id) DO UPDATE SET name = ?2, doc = ?3, thumb = COALESCE(?4, thumb), "
                        "updated_at = ?5, meme_id = ?6, unsaved = ?7, "
                        "saved_doc = CASE WHEN ?7 THEN saved_doc ELSE ?3 END"));
  // The numbers follow the ?N in the SQL. An absent thumb binds as NULL, which COALESCE needs to
  // fall back to the stored one.
  st.bind(1, p.id).bind(2, p.name).bind(3, p.doc).bind(4, p.thumb).bind(5, now_ms).bind(6, p.meme_id);
  st.bind(7, p.unsaved);
  QUIP_CHECK(st.run());
  return ok_status();
}

Result<std::optional<ProjectLink>> load_project_for_meme(Db& db, std::string_view meme_id) {
  QUIP_TRY(Stmt st, db.prepare(
                        "SELECT id, doc, unsaved, saved_doc FROM projects WHERE meme_id = ?1 "
                        "ORDER BY updated_at DESC LIMIT 1"));
  st.bind(1, meme_id);
  QUIP_TRY(bool row, st.step());
  if (!row) return std::optional<ProjectLink>();
  ProjectLink link;
  // Column numbers follow the SELECT list, so both must change together.
  QUIP_TRY(link.id, st.text(0));
  QUIP_TRY(link.doc, st.text(1));
  QUIP_TRY(link.unsaved, st.flag(2));
  QUIP_TRY(link.saved_doc, st.opt_text(3));
  return std::optional<ProjectLink>(std::move(link));
}

Status delete_project(Db& db, std::string_view id) {
  QUIP_TRY(Stmt st, db.prepare("DELETE FROM projects WHERE id = ?1"));
  st.bind(1, id);
  QUIP_CHECK(st.run());
  return ok_status();
}

}  // namespace quip
