// Whether a file is worth deflating into an archive, judged from a sample of it: pieces taken
// evenly from its whole length are deflated at the writer's level, and the file is stored as it
// is unless they shrink by a tenth or more. A library database whose bulk is media-like data
// filling its pages (pictures or other large blobs kept in rows) gains next to nothing from
// deflate, which then costs many times what copying its bytes does. (Rows of a few KiB, such
// as the picture embeddings, leave part of each page empty and still compress.)
#pragma once

#include <cstdint>
#include <filesystem>

#include "library/zip_writer.h"
#include "util/result.h"

namespace quip::library {

// The share of its size that deflate must save on the sample for a file to be deflated.
inline constexpr double kWorthDeflatingSaving = 0.10;

// Deflate or Stored for the file at `path`; an empty file is deflated (it costs nothing). The
// error is the system's text for a file that cannot be read.
Result<ZipMethod> method_for_file(const std::filesystem::path& path);

}  // namespace quip::library
