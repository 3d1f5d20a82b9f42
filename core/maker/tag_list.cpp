// The encoding of the tag list that goes with a naming request.
#include "maker/service.h"
#include "util/ascii.h"
#include "util/text.h"

namespace quip::maker {
namespace {

// Form-encodes a comma-separated tag list one tag at a time, so that the separating commas stay
// raw while reserved bytes inside a tag are escaped. encode_tag_list cuts and trims each piece,
// and append_form_encoded escapes it byte by byte.
bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void append_form_encoded(std::string& out, std::string_view piece) {
  for (unsigned char c : piece) {
    if (kept_as_is(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(upper_hex_digit(c >> 4));
      out.push_back(upper_hex_digit(c));
    }
  }
}

}  // namespace

std::string encode_tag_list(std::string_view tags) {
  std::string out;
  out.reserve(tags.size());
  size_t start = 0;
  while (true) {
    size_t comma = tags.find(',', start);
    std::string_view piece = tags.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    append_form_encoded(out, quip::trim(piece));
    // The last piece is encoded before this exit. Empty pieces keep their commas, so "a,,b" stays
    // "a,,b".
    if (comma == std::string_view::npos) break;
    out.push_back(',');
    start = comma + 1;
  }
  return out;
}

}  // namespace quip::maker
