// A library database that comes from outside (a backup being restored) is never used as it
// is: its rows are moved into a fresh database of the library's own schema, so that only the
// schema's own tables, columns, indexes and (none) triggers exist there. The source's triggers,
// views, extra tables and the definitions of its tables (checks, defaults, types) stay behind:
// a trigger carried in a backup would otherwise run on every later write of the library.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace quip::library {

// Makes `dest` (replacing any file there) a database of the current schema holding the rows of
// `source`: for each table of the schema, the columns both have, row ids included; a column the
// source lacks takes its default. The source is checked first (PRAGMA quick_check) and read on
// a connection guarded for an outside file (Db::Trust::Outside: defensive, trusting nothing in
// its schema, running no trigger or view). Refused (the database's text) when the check fails,
// when the source has no `memes` table, or when one of the schema's table names is something
// else there (a view, a virtual table); `dest` is then removed.
Status rebuild_library_database(const std::filesystem::path& source, const std::filesystem::path& dest);

}  // namespace quip::library
