// Compact JSON text writing for the record writers.
#include "store/json_text.h"

#include "util/ascii.h"
#include "util/text.h"

namespace quip::json_text {

namespace {
// Expects valid UTF-8, which string() sees to: bytes from 0x80 up are copied as they are. For a"b
// the run a is copied, then the escaped quote, and b follows as the last run.
void escaped(std::string& out, std::string_view text) {
  out += '"';
  size_t run = 0;  // start of the run of bytes copied verbatim
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Just the control bytes below 0x20 without a short form get here, so two leading zeros
        // are fixed; for 0x1f, c >> 4 gives the digit 1.
        out += "\\u00";
        out += hex_digit(c >> 4);
        out += hex_digit(c);
    }
  }
  // The run after the last escape. With nothing escaped it is the whole text; when the text ends
  // in an escape, run equals the size and nothing is added.
  out.append(text, run, text.size() - run);
  out += '"';
}
}  // namespace

void string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    escaped(out, text);
  } else {
    escaped(out, to_valid_utf8(text));
  }
}

// An absent text becomes null, while an empty one is still written as a pair of quotes.
void opt_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    string(out, *text);
  } else {
    out += "null";
  }
}

void integer(std::string& out, int64_t value) { out += std::to_string(value); }

void opt_integer(std::string& out, const std::optional<int64_t>& value) {
  if (value) {
    integer(out, *value);
  } else {
    out += "null";
  }
}

void boolean(std::string& out, bool value) { out += value ? "true" : "false"; }

void strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    string(out, list[i]);
  }
  out += ']';
}

}  // namespace quip::json_text
