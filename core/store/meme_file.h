// The file behind a meme: its digest, kind, type and size, the seven fields that every record
// of a meme carries (a row, a new row, a peer's record, an outbox entry, a meme's new file).
//
// Records hold it as a member named `file` rather than inheriting it: a member keeps
// designated initialisers working (a base class's fields cannot be designated), passes the
// seven fields on as one value (`replace_meme_media(db, id, in.file, ...)`), and shows at
// each use which fields belong to the file. Its JSON keys and database columns are the
// record's own, unprefixed: "sha256", "kind", "mime", "ext", "bytes", "width", "height".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/meme_kind.h"

namespace quip {

struct MemeFile {
  std::string sha256;
  MemeKind kind;
  std::string mime;
  std::string ext;  // without the dot
  int64_t bytes = 0;
  std::optional<int64_t> width;
  std::optional<int64_t> height;

  friend bool operator==(const MemeFile&, const MemeFile&) = default;
};

}  // namespace quip
