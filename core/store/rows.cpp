// Readers of the small row shapes, each one column list with strict typing.
#include "store/rows.h"

namespace quip {

// Turns the rows of a prepared statement into vectors of pairs or plain structs, with one function
// per column list. The functions share one pattern: collect_rows is given a lambda that builds a
// single element from the current row. Columns are read by position, so the order of the caller's
// SELECT has to match the indexes used here.
Result<std::vector<std::string>> collect_text_column(Stmt& st) {
  return collect_rows<std::string>(st, [](const Stmt& r) { return r.text(0); });
}

Result<std::vector<std::pair<std::string, std::string>>> collect_member_pairs(Stmt& st) {
  using Pair = std::pair<std::string, std::string>;
  // The return type is spelled out because the lambda leaves either with an error, through
  // QUIP_TRY, or with a Pair, and a deduced type would need the returns to agree.
  return collect_rows<Pair>(st, [](const Stmt& r) -> Result<Pair> {
    QUIP_TRY(std::string a, r.text(0));
    QUIP_TRY(std::string b, r.text(1));
    return Pair(std::move(a), std::move(b));
  });
}

Result<std::vector<std::pair<std::string, int64_t>>> collect_dirty_meme_rows(Stmt& st) {
  using Pair = std::pair<std::string, int64_t>;
  return collect_rows<Pair>(st, [](const Stmt& r) -> Result<Pair> {
    QUIP_TRY(std::string id, r.text(0));
    // Kept as a number, not a flag: the triggers in schema.cpp add 1 per change, so a meme at 1
    // whose title changes reads 2.
    QUIP_TRY(int64_t dirty, r.integer(1));
    return Pair(std::move(id), dirty);
  });
}

Result<std::vector<LibraryBinderRow>> collect_dirty_binder_rows(Stmt& st) {
  return collect_rows<LibraryBinderRow>(st, [](const Stmt& r) -> Result<LibraryBinderRow> {
    LibraryBinderRow b;
    QUIP_TRY(b.id, r.text(0));
    QUIP_TRY(b.name, r.text(1));
    QUIP_TRY(b.emoji, r.text(2));
    QUIP_TRY(b.position, r.integer(3));
    QUIP_TRY(b.created_at, r.integer(4));
    QUIP_TRY(b.lib_dirty, r.integer(5));
    return b;
  });
}

Result<std::vector<OldMemeRow>> read_old_meme_rows(Stmt& st) {
  return collect_rows<OldMemeRow>(st, [](const Stmt& r) -> Result<OldMemeRow> {
    OldMemeRow row;
    QUIP_TRY(row.id, r.text(0));
    QUIP_TRY(row.sha256, r.text(1));
    // An optional read, matching the optional field; the name ends in an underscore because
    // template is a C++ keyword.
    QUIP_TRY(row.template_, r.opt_text(2));
    QUIP_TRY(row.ext, r.text(3));
    QUIP_TRY(row.thumb, r.opt_text(4));
    return row;
  });
}

Result<std::vector<OldTagRow>> read_old_tag_rows(Stmt& st) {
  return collect_rows<OldTagRow>(st, [](const Stmt& r) -> Result<OldTagRow> {
    OldTagRow row;
    QUIP_TRY(row.meme_id, r.text(0));
    QUIP_TRY(row.tag, r.text(1));
    return row;
  });
}

Result<std::vector<OldBinderRow>> read_old_binder_rows(Stmt& st) {
  return collect_rows<OldBinderRow>(st, [](const Stmt& r) -> Result<OldBinderRow> {
    OldBinderRow row;
    QUIP_TRY(row.id, r.text(0));
    QUIP_TRY(row.name, r.text(1));
    QUIP_TRY(row.emoji, r.text(2));
    QUIP_TRY(row.created_at, r.integer(3));
    return row;
  });
}

Result<std::vector<OldMemberRow>> read_old_member_rows(Stmt& st) {
  return collect_rows<OldMemberRow>(st, [](const Stmt& r) -> Result<OldMemberRow> {
    OldMemberRow row;
    QUIP_TRY(row.meme_id, r.text(0));
    QUIP_TRY(row.added_at, r.integer(1));
    return row;
  });
}

Result<std::vector<OldProjectRow>> read_old_project_rows(Stmt& st) {
  return collect_rows<OldProjectRow>(st, [](const Stmt& r) -> Result<OldProjectRow> {
    OldProjectRow row;
    QUIP_TRY(row.id, r.text(0));
    QUIP_TRY(row.name, r.text(1));
    // name and doc are both text, so a SELECT that swapped them would still pass the typed reads.
    QUIP_TRY(row.doc, r.text(2));
    QUIP_TRY(row.thumb, r.opt_text(3));
    QUIP_TRY(row.created_at, r.integer(4));
    QUIP_TRY(row.updated_at, r.integer(5));
    return row;
  });
}

}  // namespace quip
