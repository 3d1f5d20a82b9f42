// The library database's schema: creating the tables, bringing an older layout up to date at
// start-up, and the connection's temporary objects (lib_quiet and the change-tracking triggers
// that raise the own-library sync marks). Idempotent: running it on a current database
// changes nothing but the temporary objects, which every new connection makes again.
#pragma once

#include <filesystem>
#include <memory>

#include "store/db.h"
#include "util/result.h"

namespace quip {

// The database file's name inside a library folder.
inline constexpr const char* kDatabaseFileName = "jestfolio.db";

// WAL, foreign keys, base schema, migrations, the seen table, projectsMigratedAt and the
// temporary objects. The caller holds the lock (or owns the connection alone).
Status migrate_schema(Db& db);
// Counts every binder's memberships afresh into binder_counts (the kept counts load_binders
// reads), for a database whose rows were written around its triggers. The caller holds the lock.
Status recount_binder_members(Db& db);
// Only the temporary table and triggers (part of migrate_schema).
Status create_temp_objects(Db& db);

// Opens `<library_dir>/jestfolio.db` and runs migrate_schema; a failure reads
// "database: " followed by the database's message.
Result<std::shared_ptr<Db>> open_library_db(const std::filesystem::path& library_dir);

}  // namespace quip
