// Ingest: the file work first, outside the database lock; then, under one hold of the lock,
// the duplicate test and either the reuse of a meme or the insert of a new one. Two ingests
// of the same bytes therefore never both insert: the second finds the first's row.
#include "media/ingest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <functional>
#include <thread>

#include "store/media_path.h"
#include "media/media_store.h"
#include "media/picture_check.h"
#include "media/probe.h"
#include "media/sniff.h"
#include "store/binder_queries.h"
#include "store/meme_queries.h"
#include "store/text_forms.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/posix_file.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/uuid.h"

namespace quip {

namespace fs = std::filesystem;

namespace {

// Enough of a file's start for sniffing and for every size probe (JPEG frames can follow
// large metadata segments).
constexpr size_t kHeadBytes = 1 << 20;
// From this size on, a file that cannot be a duplicate is hashed and copied in one pass.
constexpr uint64_t kOnePassBytes = 8u << 20;

struct Content {
  std::string digest;
  MediaInfo info;
  uint64_t size = 0;
  std::optional<ImageSize> dims;
  // (Re)writes the stored file at the given path when it is missing or has the wrong size.
  std::function<Status(const fs::path&)> store;
};

// The oldest meme to reuse: the user's own memes first, then those of other members.
Result<std::optional<std::string>> find_duplicate(Db& db, const Content& c,
                                                  const IngestOptions& o) {
  std::optional<Stmt> st;
  if (o.distinct) {
    QUIP_TRY(Stmt s, db.prepare(
        "SELECT id FROM memes WHERE sha256 = ?1 AND template IS ?2 "
        "ORDER BY owner_id IS NOT NULL, created_at LIMIT 1"));
    s.bind(1, c.digest).bind(2, o.template_);
    st.emplace(std::move(s));
  } else {
    QUIP_TRY(Stmt s, db.prepare(
        "SELECT id FROM memes WHERE sha256 = ?1 ORDER BY owner_id IS NOT NULL, created_at LIMIT 1"));
    s.bind(1, c.digest);
    st.emplace(std::move(s));
  }
  QUIP_TRY(bool row, st->step());
  if (!row) return std::optional<std::string>();
  QUIP_TRY(std::string id, st->text(0));
  return std::optional<std::string>(std::move(id));
}

Result<Meme> read_back(Db& db, const fs::path& media_dir, const std::string& id) {
  QUIP_TRY(std::optional<Meme> meme, load_meme(db, media_dir, id));
  if (!meme) return error("vanished");
  return std::move(*meme);
}

Result<Meme> insert_new(Db& db, const fs::path& media_dir, const Content& c,
                        const IngestOptions& o) {
  NewMemeRow row;
  row.id = new_uuid();
  row.file.sha256 = c.digest;
  row.file.kind = o.kind ? *o.kind : c.info.kind;
  row.file.mime = c.info.mime;
  row.file.ext = c.info.ext;
  row.file.bytes = static_cast<int64_t>(c.size);
  if (c.dims) {
    row.file.width = c.dims->width;
    row.file.height = c.dims->height;
  }
  row.title = trim(o.title.value_or(""));
  row.slug = slugify(row.title);
  row.source_url = o.source;
  row.template_ = o.template_;
  row.parent_id = o.parent;
  row.created_at = now_ms();
  // The row, its tags and its membership land together or not at all.
  QUIP_TRY(Transaction tx, Transaction::begin(db));
  QUIP_CHECK(insert_meme_row(db, row));
  if (!o.tags.empty()) QUIP_CHECK(set_tags(db, row.id, o.tags));
  if (o.binder) QUIP_CHECK(apply_membership(db, *o.binder, row.id, true));
  QUIP_CHECK(tx.commit());
  return read_back(db, media_dir, row.id);
}

// The file work before the database: the kind asked for is checked and the stored file written.
Status store_content(const fs::path& media_dir, const Content& c, const IngestOptions& o) {
  if (o.kind && !o.kind->known()) {
    std::string msg = "\"";
    msg += to_valid_utf8(o.kind->text());
    msg += "\" isn't a kind of meme Quipstack knows.";
    return error(std::move(msg));
  }
  return c.store(media_path(media_dir, c.digest, c.info.ext));
}

// The database work, under the lock the caller holds: the duplicate test, then the reuse of a
// meme or the insert of a new one.
Result<Meme> record_content(Db& db, const fs::path& media_dir, const Content& c, const IngestOptions& o) {
  const fs::path path = media_path(media_dir, c.digest, c.info.ext);
  // A delete between the write and the lock may have removed the file again.
  if (!stored_file_ok(path, c.size)) QUIP_CHECK(c.store(path));
  if (!o.parent) {
    QUIP_TRY(std::optional<std::string> existing, find_duplicate(db, c, o));
    if (existing) {
      if (o.binder) QUIP_CHECK(apply_membership(db, *o.binder, *existing, true));
      return read_back(db, media_dir, *existing);
    }
  }
  return insert_new(db, media_dir, c, o);
}

Result<Meme> finish(Db& db, const fs::path& media_dir, const Content& c, const IngestOptions& o) {
  QUIP_CHECK(store_content(media_dir, c, o));
  assert(!db.held_by_this_thread());
  auto lock = db.lock();
  return record_content(db, media_dir, c, o);
}

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Copies the file's `size` bytes (from its start) into `out`, in the kernel where it can.
Status copy_whole(int in, int out, uint64_t size) {
  QUIP_TRY(uint64_t copied, copy_fd(in, out, size, uint64_t{0}));
  if (copied != size) return error("The file got shorter while it was being added.");
  return ok_status();
}

}  // namespace

Result<Meme> ingest_media(Db& db, const fs::path& media_dir, std::string_view bytes,
                          const IngestOptions& options) {
  auto info = sniff_media(bytes);
  if (!info) return error(kNotMediaMessage);
  if (!picture_readable(info->mime, bytes)) return error(kNotMediaMessage);
  Content c;
  c.digest = sha256_hex(bytes);
  c.info = std::move(*info);
  c.size = bytes.size();
  c.dims = probe_image_size(bytes);
  c.store = [bytes](const fs::path& path) { return ensure_media_file(path, bytes); };
  return finish(db, media_dir, c, options);
}

namespace {

// Whether any meme has a file of this size: when none has, the content cannot be a
// duplicate, and a large file is hashed and copied in one pass.
Result<bool> size_known(Db& db, uint64_t size) {
  auto lock = db.lock();
  QUIP_TRY(Stmt st, db.prepare("SELECT 1 FROM memes WHERE bytes = ?1 LIMIT 1"));
  st.bind(1, static_cast<int64_t>(size));
  return st.step();
}

// The start of the file that sniffing and the size probes read, read straight into place: the
// size known from fstat sizes it once (a file smaller than it claimed gives a shorter head).
Status read_head(int in, uint64_t claimed, std::string& head) {
  head.resize(static_cast<size_t>(std::min<uint64_t>(claimed, kHeadBytes)));
  QUIP_TRY(size_t n, pread_full(in, head.data(), head.size(), 0));
  head.resize(n);
  return ok_status();
}

// Hashes `head` and then the rest of the file after it, read by offset into one buffer and
// hashed where it lands: no copy of the bytes is made on the way. The picture check sees the
// same bytes in the same pass.
Status hash_rest(int in, const std::string& head, Sha256& hash, PictureCheck& check, uint64_t& size) {
  constexpr size_t kChunk = 256 << 10;
  hash.update(head);
  check.feed(head);
  size = head.size();
  const std::unique_ptr<char[]> buf(new char[kChunk]);
  while (true) {
    QUIP_TRY(size_t n, pread_some(in, buf.get(), kChunk, size));
    if (n == 0) break;
    hash.update(buf.get(), n);
    check.feed(std::string_view(buf.get(), n));
    size += n;
  }
  return ok_status();
}

// Everything of a file's ingest before the database: sniffing, hashing and the one-pass copy.
Result<Content> read_file_content(Db& db, const fs::path& media_dir, const fs::path& file) {
  auto fd = std::make_shared<UniqueFd>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd->get() < 0) return error(os_error_text(errno));
  struct stat before {};
  if (::fstat(fd->get(), &before) != 0) return error(os_error_text(errno));
  if (!S_ISREG(before.st_mode)) return error(kNotMediaMessage);

  const uint64_t claimed = static_cast<uint64_t>(before.st_size);
  std::string head;
  QUIP_CHECK(read_head(fd->get(), claimed, head));
  auto info = sniff_media(head);
  if (!info) return error(kNotMediaMessage);

  Sha256 hash;
  PictureCheck check(info->mime);
  uint64_t size = 0;
  std::optional<fs::path> part;  // the copy made while hashing, in one pass
  bool one_pass = false;
  if (claimed >= kOnePassBytes) {
    QUIP_TRY(bool known, size_known(db, claimed));
    one_pass = !known;
  }
  if (one_pass) {
    // No meme has a file of this size, so the content is new: the copy (and its flush to disk)
    // runs on a second thread while this one hashes. Both read by offset, so the two never
    // disturb each other.
    std::error_code ec;
    QUIP_CHECK(create_private_folders(media_dir));
    part = media_dir / (new_uuid() + ".part");
    UniqueFd out(::open(part->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) return error(os_error_text(errno));
    Status copied = ok_status();
    std::thread copier([&] {
      copied = copy_whole(fd->get(), out.get(), claimed);
      if (copied.ok()) copied = fsync_fd(out.get());
    });
    Status hashed = hash_rest(fd->get(), head, hash, check, size);
    copier.join();
    if (hashed.ok() && !copied.ok()) hashed = copied;
    if (hashed.ok() && !check.readable()) hashed = error(kNotMediaMessage);
    if (hashed.ok() && size != claimed) hashed = error("The file changed while it was being added. Please try again.");
    if (!hashed.ok()) {
      fs::remove(*part, ec);
      return std::move(hashed).take_error();
    }
  } else {
    QUIP_CHECK(hash_rest(fd->get(), head, hash, check, size));
    if (!check.readable()) return error(kNotMediaMessage);
  }

  Content c;
  c.digest = hash.hex();
  c.info = std::move(*info);
  c.size = size;
  c.dims = probe_image_size(head);
  if (part) {
    // The one-pass copy becomes the stored file, unless another ingest stored it meanwhile.
    const fs::path target = media_path(media_dir, c.digest, c.info.ext);
    std::error_code ec;
    struct stat after {};
    const bool unchanged = ::fstat(fd->get(), &after) == 0 && same_file_state(before, after);
    if (!unchanged || stored_file_ok(target, size)) {
      fs::remove(*part, ec);
      if (!unchanged) return error("The file changed while it was being added. Please try again.");
    } else {
      if (Status made = create_private_folders(target.parent_path()); !made.ok()) {
        fs::remove(*part, ec);
        return std::move(made).take_error();
      }
      QUIP_CHECK(commit_temp_file(*part, target));
    }
  }
  // A file that its head holds whole (most pictures) is stored from the bytes that were hashed,
  // with no second read of it.
  std::shared_ptr<const std::string> whole;
  if (head.size() == size) whole = std::make_shared<const std::string>(std::move(head));
  c.store = [fd, size, before, whole](const fs::path& path) -> Status {
    return ensure_media_file_with(path, size, [&](int out) -> Status {
      if (whole) QUIP_CHECK(write_all(out, *whole));
      else QUIP_CHECK(copy_whole(fd->get(), out, size));
      struct stat after {};
      if (::fstat(fd->get(), &after) != 0) return error(os_error_text(errno));
      // The digest names the content: a file changed since hashing must not be stored under it.
      if (!same_file_state(before, after)) {
        return error("The file changed while it was being added. Please try again.");
      }
      return ok_status();
    });
  };
  return c;
}

}  // namespace

Result<Meme> ingest_media_file(Db& db, const fs::path& media_dir, const fs::path& file,
                               const IngestOptions& options) {
  QUIP_TRY(Content c, read_file_content(db, media_dir, file));
  return finish(db, media_dir, c, options);
}

namespace {

// One batch of ingest_media_files: every file stays open until its rows are in (a file
// removed from the library meanwhile is stored again from it), so a batch is kept to a number
// of files well under the usual limit of 1,024 open descriptors.
constexpr size_t kFilesPerCommit = 200;

void ingest_batch(Db& db, const fs::path& media_dir, std::span<const IngestFile> files,
                  std::vector<Result<Meme>>& results) {
  std::vector<Result<Meme>> out;
  out.reserve(files.size());
  // The file work of every file first, outside the lock, each failure its own.
  std::vector<std::optional<Content>> contents(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto c = read_file_content(db, media_dir, files[i].file);
    Status stored = c.ok() ? store_content(media_dir, *c, files[i].options) : ok_status();
    if (!c.ok()) {
      out.push_back(std::move(c).take_error());
    } else if (!stored.ok()) {
      out.push_back(std::move(stored).take_error());
    } else {
      contents[i] = std::move(c).value();
      out.push_back(error(""));  // replaced by its rows' outcome below
    }
  }
  const auto done = [&] {
    for (auto& r : out) results.push_back(std::move(r));
  };
  if (std::none_of(contents.begin(), contents.end(), [](const auto& c) { return c.has_value(); })) return done();
  assert(!db.held_by_this_thread());
  auto lock = db.lock();
  auto tx = Transaction::begin(db);
  if (!tx.ok()) {
    for (size_t i = 0; i < files.size(); ++i)
      if (contents[i]) out[i] = error(tx.error());
    return done();
  }
  // One transaction for the batch: one commit, and so one flush of the log, for all the rows.
  // Each file's rows go in under a savepoint of their own, so that a file whose rows fail
  // leaves nothing behind and fails alone.
  for (size_t i = 0; i < files.size(); ++i) {
    if (!contents[i]) continue;
    auto one = Transaction::begin(db);
    if (!one.ok()) {
      out[i] = error(one.error());
      continue;
    }
    out[i] = record_content(db, media_dir, *contents[i], files[i].options);
    if (out[i].ok()) {
      if (Status released = one->commit(); !released.ok()) out[i] = std::move(released).take_error();
    }
  }
  if (Status committed = tx->commit(); !committed.ok()) {
    for (size_t i = 0; i < files.size(); ++i)
      if (contents[i]) out[i] = error(committed.error());
  }
  done();
}

}  // namespace

std::vector<Result<Meme>> ingest_media_files(Db& db, const fs::path& media_dir,
                                             std::span<const IngestFile> files) {
  std::vector<Result<Meme>> results;
  results.reserve(files.size());
  for (size_t at = 0; at < files.size(); at += kFilesPerCommit)
    ingest_batch(db, media_dir, files.subspan(at, std::min(kFilesPerCommit, files.size() - at)), results);
  return results;
}

}  // namespace quip
