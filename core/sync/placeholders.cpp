// Placeholder rewriting of project documents, as two linear scanners (see placeholders.h).
#include "sync/placeholders.h"

#include <algorithm>
#include <functional>

#include "store/media_path.h"
#include "util/ascii.h"
#include "util/files.h"
#include "util/text.h"

namespace quip::sync {
namespace {

constexpr std::string_view kToken = "{{media}}";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_alnum_ascii(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Finds the occurrences of one needle, left to right, from any position. The searcher is
// built once per rewrite (Boyer-Moore-Horspool); an empty needle occurs everywhere.
class Finder {
 public:
  explicit Finder(std::string_view needle)
      : needle_(needle), searcher_(needle.begin(), needle.end()) {}
  size_t find_from(std::string_view hay, size_t from) const {
    if (from > hay.size()) return std::string_view::npos;
    if (needle_.empty()) return from;
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), searcher_);
    if (it == hay.end()) return std::string_view::npos;
    return static_cast<size_t>(it - hay.begin());
  }

 private:
  std::string_view needle_;
  std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher_;
};

// `count` lower-case hex digits at `pos`.
bool hex_run(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return false;
  for (size_t i = 0; i < count; ++i)
    if (!is_lower_hex(s[pos + i])) return false;
  return true;
}

// A separator of an outbound path at `pos`: an escaped reverse solidus pair or a solidus.
// Gives its length, or 0.
size_t separator_at(std::string_view s, size_t pos) {
  if (pos + 1 < s.size() && s[pos] == '\\' && s[pos + 1] == '\\') return 2;
  if (pos < s.size() && s[pos] == '/') return 1;
  return 0;
}

// "<64 hex>.<ext>" at `pos`, the extension as long as it goes. Gives the end, or npos.
size_t file_name_end(std::string_view s, size_t pos) {
  if (!hex_run(s, pos, 64)) return std::string_view::npos;
  size_t p = pos + 64;
  if (p >= s.size() || s[p] != '.') return std::string_view::npos;
  ++p;
  const size_t ext_start = p;
  while (p < s.size() && is_alnum_ascii(s[p])) ++p;
  if (p == ext_start) return std::string_view::npos;
  return p;
}

std::string media_folder_text(const std::filesystem::path& media_dir) {
  return to_valid_utf8(path_text(media_dir));
}

}  // namespace

std::string json_escape_path(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex_digit(c >> 4);
          out += hex_digit(c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string to_media_placeholders(std::string_view doc, const std::filesystem::path& media_dir) {
  const std::string folder = json_escape_path(media_folder_text(media_dir));
  const Finder finder(folder);
  std::string out;
  size_t copied = 0;  // doc[0, copied) is already in `out`
  size_t from = 0;
  bool any = false;
  while (true) {
    const size_t at = finder.find_from(doc, from);
    if (at == std::string_view::npos) break;
    size_t p = at + folder.size();
    const size_t sep1 = separator_at(doc, p);
    size_t end = std::string_view::npos;
    size_t sub = 0, name = 0;
    if (sep1 != 0 && hex_run(doc, p + sep1, 2)) {
      sub = p + sep1;
      const size_t sep2 = separator_at(doc, sub + 2);
      if (sep2 != 0) {
        name = sub + 2 + sep2;
        end = file_name_end(doc, name);
      }
    }
    if (end == std::string_view::npos) {
      // No match starting here; the next candidate may begin inside this occurrence.
      from = at + 1;
      continue;
    }
    if (!any) out.reserve(doc.size());
    any = true;
    out.append(doc.substr(copied, at - copied));
    out.append(kToken);
    out += '/';
    out.append(doc.substr(sub, 2));
    out += '/';
    out.append(doc.substr(name, end - name));
    copied = end;
    // An empty folder text would otherwise find the same place again.
    from = end;
  }
  if (!any) return std::string(doc);
  out.append(doc.substr(copied));
  return out;
}

std::string from_media_placeholders(std::string_view doc,
                                    const std::filesystem::path& media_dir) {
  const Finder finder(kToken);
  std::string out;
  size_t copied = 0;
  size_t from = 0;
  bool any = false;
  while (true) {
    const size_t at = finder.find_from(doc, from);
    if (at == std::string_view::npos) break;
    const size_t p = at + kToken.size();
    size_t end = std::string_view::npos;
    if (p + 4 <= doc.size() && doc[p] == '/' && hex_run(doc, p + 1, 2) && doc[p + 3] == '/')
      end = file_name_end(doc, p + 4);
    if (end == std::string_view::npos) {
      from = at + 1;
      continue;
    }
    const std::string_view digest = doc.substr(p + 4, 64);
    const std::string_view ext = doc.substr(p + 4 + 65, end - (p + 4 + 65));
    if (!any) out.reserve(doc.size() + doc.size() / 8);
    any = true;
    out.append(doc.substr(copied, at - copied));
    out.append(json_escape_path(media_folder_text(media_path(media_dir, digest, ext))));
    copied = end;
    from = end;
  }
  if (!any) return std::string(doc);
  out.append(doc.substr(copied));
  return out;
}

}  // namespace quip::sync
