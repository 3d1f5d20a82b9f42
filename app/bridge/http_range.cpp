// Range resolution for the asset route (see http_range.h).
#include "bridge/http_range.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "bridge/http_head.h"
#include "util/ascii.h"

namespace quip::app::http {
namespace {

// Turns a Range value into one contiguous slice: each comma-separated spec becomes an inclusive
// span clamped to the file, then the spans are sorted and folded together. Returning `whole` drops
// the header entirely, so one malformed spec also discards the valid ones before it. A well-formed
// spec that selects no byte adds no span, and the answer is Unsatisfiable if no span remains.
constexpr size_t kMaxRanges = 100;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Nineteen digits stay below 2^64, so the arithmetic cannot wrap.
std::optional<uint64_t> digits(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

struct Span {
  uint64_t first, last;  // inclusive
};

}  // namespace

RangeAnswer resolve_range(const std::string_view* header, uint64_t size) {
  RangeAnswer whole;
  if (!header) return whole;
  std::string_view value = trim(*header);
  size_t eq = value.find('=');
  if (eq == std::string_view::npos || !ascii_iequals(trim(value.substr(0, eq)), "bytes")) return whole;
  std::string_view rest = value.substr(eq + 1);
  std::vector<Span> spans;
  size_t count = 0;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view spec = trim(rest.substr(0, comma));
    // Empty list elements, as in "0-1,,5-6", are skipped and not counted.
    if (!spec.empty()) {
      if (++count > kMaxRanges) return whole;
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return whole;
      std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
      if (a.empty()) {
        auto n = digits(b);
        if (!n) return whole;
        // A suffix counts from the end: "-500" of 200 bytes gives 0 to 199. The size check keeps
        // `size - 1` from wrapping.
        if (*n > 0 && size > 0) spans.push_back({size - std::min(*n, size), size - 1});
      } else {
        auto first = digits(a);
        if (!first) return whole;
        std::optional<uint64_t> last;
        if (!b.empty()) {
          last = digits(b);
          if (!last || *last < *first) return whole;
        }
        if (*first < size) spans.push_back({*first, std::min(last.value_or(size - 1), size - 1)});
      }
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (count == 0) return whole;
  if (spans.empty()) return {RangeAnswer::Kind::Unsatisfiable, 0, 0};
  std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.first < y.first; });
  Span merged = spans[0];
  for (size_t i = 1; i < spans.size(); ++i) {
    // Sorting by start makes one pass enough: 0-4 and 5-9 join as 0-9, while 0-4 and 6-9 stay
    // apart.
    if (spans[i].first > merged.last + 1) return whole;  // ranges that stay apart
    merged.last = std::max(merged.last, spans[i].last);
  }
  return {RangeAnswer::Kind::Partial, merged.first, merged.last - merged.first + 1};
}

}  // namespace quip::app::http
