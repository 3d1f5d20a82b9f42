#include "linux/window/pushed_answer.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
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

// Appends the scripts of the ASCII text `ascii`, at most `piece_bytes` of it each: every one a
// "part", but the last a "last" when the text `ends` the answer (an empty text that ends is one
// empty "last").
void append_piece_scripts(std::vector<std::string>& out, int64_t id, std::string_view ascii, size_t piece_bytes,
                          bool ends) {
  const std::string head = std::string(kCall) + "{\"id\":" + std::to_string(id);
  for (size_t at = 0; at < ascii.size() || (ends && at == 0); at += piece_bytes) {
    const std::string_view piece = ascii.substr(std::min(at, ascii.size()), piece_bytes);
    const bool last = ends && at + piece_bytes >= ascii.size();
    std::string s;
    s.reserve(piece.size() + piece.size() / 8 + 64);
    s += head;
    s += last ? ",\"last\":\"" : ",\"part\":\"";
    append_string_body(s, piece);
    s += "\"})";
    out.push_back(std::move(s));
  }
}

constexpr std::string_view kUnsendable = "The library's answer could not be sent to the window.";

}  // namespace

std::vector<std::string> pushed_answer_scripts(int64_t id, std::string_view answer_json, size_t piece_bytes) {
  if (piece_bytes == 0) piece_bytes = 1;
  std::string ascii;
  ascii.reserve(answer_json.size());
  if (!append_ascii(ascii, answer_json)) return {pushed_failure_script(id, kUnsendable)};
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
  append_piece_scripts(out, id, ascii, piece_bytes, true);
  return out;
}

PushedAnswerWriter::PushedAnswerWriter(int64_t id, size_t piece_bytes)
    : id_(id), piece_bytes_(piece_bytes == 0 ? 1 : piece_bytes) {}

std::vector<std::string> PushedAnswerWriter::pieces(std::string_view text, bool ends) {
  std::vector<std::string> out;
  if (failed_) return out;
  if (ends && !parted_) return pushed_answer_scripts(id_, text, piece_bytes_);
  std::string ascii;
  ascii.reserve(text.size());
  if (!append_ascii(ascii, text)) return failure(kUnsendable);
  parted_ = true;
  append_piece_scripts(out, id_, ascii, piece_bytes_, ends);
  return out;
}

std::vector<std::string> PushedAnswerWriter::part(std::string_view text) { return pieces(text, false); }

std::vector<std::string> PushedAnswerWriter::last(std::string_view text) { return pieces(text, true); }

std::vector<std::string> PushedAnswerWriter::failure(std::string_view message) {
  if (failed_) return {};
  failed_ = true;
  return {pushed_failure_script(id_, message)};
}

std::string pushed_answer_script(int64_t id, std::string_view answer_json) {
  return std::move(pushed_answer_scripts(id, answer_json, std::numeric_limits<size_t>::max()).front());
}

std::string pushed_failure_script(int64_t id, std::string_view message) {
  const nlohmann::json m = {{"id", id}, {"error", std::string(message)}};
  return std::string(kCall) + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace quip::shell
