// Interim bodies of the readiness test and the counts, used until the model-file module
// provides them.
#include "seeing/index_needs.h"

#include <array>
#include <system_error>

#include "onnx/runtime.h"

namespace quip::seeing {
namespace {

// Checks a models folder against a fixed table of file names and byte sizes, and counts the
// library's distinct pictures and those already indexed, keeping no state between calls.
struct NeededFile {
  const char* name;
  uint64_t size;
};

constexpr std::array<NeededFile, 6> kModelFiles = {{
    {"text-detect-ppocrv4.onnx", 4'745'517},
    {"clip-vision-b32-q8.onnx", 89'117'001},
    {"clip-text-b32-q8.onnx", 64'504'507},
    {"clip-tokenizer.json", 2'224'119},
    {"text-read-en-ppocrv3.onnx", 8'967'018},
    {"text-read-en-dict.txt", 190},
}};

int64_t count_or_zero(Db& db, const char* sql, bool bind_version) {
  auto st = db.prepare(sql);
  if (!st.ok()) return 0;
  if (bind_version) st->bind(1, int64_t{1});
  auto n = st->single_integer();
  return n.ok() ? *n : 0;
}

}  // namespace

bool search_files_ready(const std::filesystem::path& models_dir) {
  std::error_code ec;
  // The runtime library has to be a regular file, but its size is not compared; the error_code
  // overload turns a missing folder into false instead of an exception.
  if (!std::filesystem::is_regular_file(models_dir / onnx::kRuntimeLibraryFile, ec)) return false;
  for (const NeededFile& f : kModelFiles) {
    const auto size = std::filesystem::file_size(models_dir / f.name, ec);
    // Contents are not read: a 189-byte text-read-en-dict.txt fails against 190, while a damaged
    // file of the right length passes.
    if (ec || size != f.size) return false;
  }
  return true;
}

IndexCounts index_counts(Db& db) {
  // Held across both queries, so writers taking this lock cannot change the tables between the two
  // counts.
  auto lock = db.lock();
  IndexCounts counts;
  counts.total = count_or_zero(db, "SELECT COUNT(DISTINCT sha256) FROM memes", false);
  // Joining through memes leaves out seen rows whose digest is not in the library; two memes rows
  // sharing a digest count once.
  counts.seen = count_or_zero(
      db, "SELECT COUNT(DISTINCT m.sha256) FROM memes m JOIN seen s ON s.sha256 = m.sha256 AND s.version = ?1",
      true);
  return counts;
}

}  // namespace quip::seeing
