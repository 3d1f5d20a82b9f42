// Ingest: the one road by which new content enters the library. Sniff, check that a picture
// holds together to its end (picture_check.h: one no decoder could read is refused with the
// same sentence as content that is no picture), hash, store the file once under its digest,
// then under the database lock reuse the meme of that digest or insert
// a new one with its tags and binder membership.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/meme_kind.h"
#include "store/records.h"
#include "util/result.h"

namespace quip {

struct IngestOptions {
  std::vector<std::string> tags;        // tags of a new meme
  std::optional<std::string> title;     // title of a new meme
  std::optional<std::string> source;    // source_url of a new meme
  std::optional<std::string> binder;    // binder the meme joins, new or reused
  std::optional<std::string> template_; // template JSON of a new meme; with distinct, compared
  std::optional<std::string> parent;    // the meme this one was made from: always a new meme
  std::optional<MemeKind> kind;         // kind of a new meme in place of the sniffed one
  bool distinct = false;                // the duplicate test also compares the template
};

inline constexpr const char* kNotMediaMessage =
    "That isn't an image, GIF or video Quipstack can read.";

// Ingests bytes held in memory. Takes the database lock itself: the caller must not hold it.
Result<Meme> ingest_media(Db& db, const std::filesystem::path& media_dir, std::string_view bytes,
                          const IngestOptions& options);

// Ingests a file by path, streaming the hash and the copy instead of reading it whole.
Result<Meme> ingest_media_file(Db& db, const std::filesystem::path& media_dir,
                               const std::filesystem::path& file, const IngestOptions& options);

struct IngestFile {
  std::filesystem::path file;
  IngestOptions options;
};

// Ingests several files by path (a drop or a paste of many), each as ingest_media_file does,
// with the rows of all of them in one transaction: one commit for the batch (for each 200
// files of a larger one). A file that fails (unreadable, not media, its rows refused) fails
// alone with its own message, and the others go in; a commit that fails fails every file of
// its batch that reached the database. The results are in the files' order. Takes the
// database lock itself.
std::vector<Result<Meme>> ingest_media_files(Db& db, const std::filesystem::path& media_dir,
                                             std::span<const IngestFile> files);

}  // namespace quip
