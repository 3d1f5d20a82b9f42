#include "linux/window/pushed_answer.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <limits>

#include "util/json.h"

#include "util/ascii.h"

namespace quip::shell {

namespace {

constexpr std::string_view kCall = "window.__quipstackBootstrap(";

// Appends `json` with every character beyond ASCII written as a \u escape (two for one beyond
// U+FFFF); false when `json` is not valid UTF-8. Outside its strings JSON is ASCII, so only
// characters inside strings are escaped, and the value stays the same. The web view keeps an
// ASCII script one byte a character, where a single other character makes it copy, send and
// parse the whole script two bytes a character.
bool append_ascii(std::string& out, std::string_view json) {
  auto escape = [&out](uint32_t unit) {
    const char e[6] = {'\\', 'u', hex_digit(unit >> 12), hex_digit(unit >> 8), hex_digit(unit >> 4), hex_digit(unit)};
    out.append(e, 6);
  };
  if (json.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto* text = reinterpret_cast<const uint8_t*>(json.data());
  const auto length = static_cast<int32_t>(json.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t run = i;
    while (i < length && text[i] < 0x80) ++i;
    out.append(json.data() + run, static_cast<size_t>(i - run));
    if (i == length) break;
    UChar32 c;
    U8_NEXT(text, i, length, c);  // negative for what is not UTF-8 (surrogates included)
    if (c < 0) return false;
    if (U_IS_BMP(c)) {
      escape(static_cast<uint32_t>(c));
    } else {
      escape(U16_LEAD(c));
      escape(U16_TRAIL(c));
    }
  }
  return true;
}

// Appends `text` as the characters of a JavaScript string literal (its quotes not included).
// The text is ASCII (append_ascii's); only the quote, the backslash and control characters need
// an escape, and JSON has control characters only as blanks between its tokens.
void append_string_body(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      const char e[6] = {'\\', 'u', '0', '0', hex_digit(static_cast<uint32_t>(c) >> 4), hex_digit(static_cast<uint32_t>(c))};
      out.append(e, 6);
    } else {
      out += c;
    }
  }
}

}  // namespace

std::vector<std::string> pushed_answer_scripts(int64_t id, std::string_view answer_json, size_t piece_bytes) {
  if (piece_bytes == 0) piece_bytes = 1;
  std::string ascii;
  ascii.reserve(answer_json.size());
  if (!append_ascii(ascii, answer_json)) return {pushed_failure_script(id, "The library's answer could not be sent to the window.")};
  if (ascii.size() <= piece_bytes) {
    std::string s;
    s.reserve(ascii.size() + 64);
    s += kCall;
    s += "{\"id\":" + std::to_string(id) + ",\"answer\":";
    s += ascii;
    s += "})";
    return {std::move(s)};
  }
  std::vector<std::string> out;
  out.reserve(ascii.size() / piece_bytes + 1);
  const std::string head = std::string(kCall) + "{\"id\":" + std::to_string(id);
  for (size_t at = 0; at < ascii.size(); at += piece_bytes) {
    const std::string_view piece = std::string_view(ascii).substr(at, piece_bytes);
    const bool last = at + piece_bytes >= ascii.size();
    std::string s;
    s.reserve(piece.size() + piece.size() / 8 + 64);
    s += head;
    s += last ? ",\"last\":\"" : ",\"part\":\"";
    append_string_body(s, piece);
    s += "\"})";
    out.push_back(std::move(s));
  }
  return out;
}

std::string pushed_answer_script(int64_t id, std::string_view answer_json) {
  return std::move(pushed_answer_scripts(id, answer_json, std::numeric_limits<size_t>::max()).front());
}

std::string pushed_failure_script(int64_t id, std::string_view message) {
  const nlohmann::json m = {{"id", id}, {"error", std::string(message)}};
  return std::string(kCall) + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace quip::shell
