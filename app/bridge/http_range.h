// The Range header of a GET against a file of known size (RFC 9110 14): one satisfiable range
// is served as 206, none as 416 with "bytes */size". Overlapping and adjacent ranges are merged
// first; ranges that stay apart, more than 100 ranges, another unit or broken syntax are ignored
// and the whole file is served, which the RFC allows and which no client can inflate.
#pragma once

#include <cstdint>
#include <string_view>

namespace quip::app::http {

struct RangeAnswer {
  enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
  uint64_t start = 0;
  uint64_t length = 0;  // for Partial; at least 1
};

// `header` is the Range value, or nullptr when the request has none.
RangeAnswer resolve_range(const std::string_view* header, uint64_t size);

}  // namespace quip::app::http
