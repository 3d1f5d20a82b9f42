// The earlier application's import over any bytes as Jestfolio's database file: the import
// copies it to the scratch folder, attaches it and merges what it can read. Nothing may crash,
// the library stays readable, and no scratch copy is left whether the import worked or not.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fuzz.h"
#include "library/jestfolio_import.h"
#include "library/scratch.h"
#include "store/library.h"
#include "store/media_path.h"
#include "store/schema.h"
#include "util/files.h"
#include "util/sha256.h"

namespace {

namespace fs = std::filesystem;

// Nine bytes long, as the seed's meme row says. Its hash names both the file that state() writes
// and that row, so the two must come from this one constant.
constexpr const char* kPicture = "a picture";

// A folder of this process's own under /tmp, removed at exit.
const fs::path& root() {
  static const fs::path dir = [] {
    // mkdtemp writes the chosen name over the X's, so it needs a writable string.
    std::string tmpl = "/tmp/quip-fuzz-jestfolio-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(root(), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

fs::path data_dir() { return root() / "data" / "quipstack"; }
fs::path jestfolio_dir() { return root() / "data" / quip::library::kJestfolioIdentifier; }

// Opened once and shared by all inputs: what one input imports is still in the library when the
// next one runs.
quip::AppState& state() {
  static std::shared_ptr<quip::AppState> s = [] {
    auto opened = quip::open_app_state(data_dir());
    if (!opened.ok()) std::abort();
    // The file the seed's meme names, so that a readable import adds it.
    const std::string sha = quip::sha256_hex(kPicture);
    // The picture's folder is named by the first two hex digits of its hash.
    const fs::path media = jestfolio_dir() / "media" / sha.substr(0, 2);
    if (!quip::create_private_folders(media).ok() || !quip::write_file_atomic(media / (sha + ".png"), kPicture).ok())
      std::abort();
    return std::move(opened).value();
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quip::AppState& s = state();
  const fs::path db_file = jestfolio_dir() / quip::kDatabaseFileName;
  std::error_code ec;
  // SQLite would apply a journal or log left by the previous input to the new file, and the result
  // would then depend on more than this input.
  for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(db_file.string() + side, ec);
  {
    std::ofstream out(db_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)quip::library::import_jestfolio(s, data_dir());
  // is_empty answers false on an error too, so a scratch folder that can't be read aborts just as
  // a leftover copy does.
  if (!fs::is_empty(quip::library::scratch_dir(s.library_dir), ec)) std::abort();
  auto lock = s.db->lock();
  auto st = s.db->prepare("SELECT COUNT(*) FROM memes");
  // The count itself isn't checked, since an import may add rows; only the query has to work.
  if (!st.ok() || !st->single_integer().ok()) std::abort();
  return 0;
}

std::vector<std::string> fuzz_seeds() {
  (void)state();
  const fs::path folder = root() / "seed";
  if (!quip::create_private_folders(folder).ok()) std::abort();
  {
    // The block releases the lock and then the database before the file is read back as plain
    // bytes.
    auto db = quip::open_library_db(folder);
    if (!db.ok()) std::abort();
    quip::Db& d = **db;
    auto lock = d.lock();
    const std::string sha = quip::sha256_hex(kPicture);
    // The order of the last three matters. Leaving write-ahead logging puts all the data in the
    // one file and lets the page size change, and the new size takes effect only when VACUUM
    // rewrites the file.
    for (const std::string& sql : {
             "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, title, slug, favorite, use_count, created_at, "
             "updated_at) VALUES ('j1', '" + sha + "', 'image', 'image/png', 'png', 9, 'A', 'a', 1, 2, 1, 1)",
             std::string("INSERT INTO tags (meme_id, tag) VALUES ('j1', 'cat')"),
             std::string("INSERT INTO binders (id, name, emoji, position, created_at) VALUES ('b1', 'Fun', '', 0, 1)"),
             std::string("INSERT INTO binder_memes (binder_id, meme_id, added_at) VALUES ('b1', 'j1', 5)"),
             std::string("INSERT INTO projects (id, name, doc, created_at, updated_at) VALUES ('p1', 'P', "
                         "'{\"layers\":[{\"memeId\":\"j1\"}]}', 1, 1)"),
             std::string("PRAGMA journal_mode=DELETE"), std::string("PRAGMA page_size=512"), std::string("VACUUM")}) {
      if (!d.exec(sql).ok()) std::abort();
    }
  }
  std::ifstream in(folder / quip::kDatabaseFileName, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second seed is exactly the first page, thanks to the 512-byte page size. The third gives
  // its length, 16, so that the closing zero byte of the SQLite header is kept.
  return {bytes, bytes.substr(0, 512), std::string("SQLite format 3\0", 16)};
}
