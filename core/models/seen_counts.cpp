/*
 * Counts the library's distinct digests and how many of them the seeing index holds, both under
 * one lock.
 */
#include "models/seen_counts.h"

#include <algorithm>

namespace quip::models {
namespace {

int64_t count_or_zero(Db& db, const char* sql, bool bind_version) {
  auto st = db.prepare(sql);
  if (!st.ok()) return 0;
  if (bind_version) st->bind(1, kSeenVersion);
  auto n = st->single_integer();
  return n.ok() ? std::max<int64_t>(*n, 0) : 0;
}

}  // namespace

SeenCounts count_seen(Db& db) {
  auto lock = db.lock();
  SeenCounts c;
  c.total = count_or_zero(db, "SELECT COUNT(DISTINCT sha256) FROM memes", false);
  c.seen = count_or_zero(
      db, "SELECT COUNT(DISTINCT m.sha256) FROM memes m JOIN seen s ON s.sha256 = m.sha256 AND s.version = ?1", true);
  // If the total query failed (0) while the join gave 12, seen becomes 0, so it never exceeds
  // total.
  c.seen = std::min(c.seen, c.total);
  return c;
}

}  // namespace quip::models
