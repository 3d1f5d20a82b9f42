// The buffer rules of the typed trigger.
#include "linux/keyboard/typed_trigger.h"

#include <unicode/uchar.h>

namespace quip::shell {

namespace {

// Enter, Tab and Escape arrive as such characters; in on_key() they empty the buffer instead of
// being added to it.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

// An ill-formed sequence costs one byte, and reading resumes at the next. The bytes E2 82 41 give
// U+FFFD twice and then A, so the valid letter survives.
std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += U'\uFFFD'; ++i; continue; }
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. C0 80, for example, has the
    // right shape but decodes to 0, which is below 0x80.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) { out += U'\uFFFD'; ++i; continue; }
    out += cp;
    i += len;
  }
  return out;
}

void TypedTrigger::apply(bool enabled, std::u32string word) {
  bool on = enabled && !word.empty();
  {
    // The prefix lock is released before the buffer lock is taken. on_key() takes the prefix lock
    // while holding the buffer lock, so nesting them the other way here could deadlock.
    std::lock_guard lock(prefix_mutex_);
    prefix_ = std::move(word);
  }
  enabled_.store(on);
  std::lock_guard lock(buffer_mutex_);
  clear_locked();
}

std::optional<unsigned> TypedTrigger::on_key(const TypedKey& key) {
  if (!enabled_.load() || key.kind == TypedKey::Kind::Modifier) return std::nullopt;
  std::lock_guard lock(buffer_mutex_);
  // Checked before the kind of key, so even a Backspace in a new window starts from an empty
  // buffer.
  if (key.window != window_) {
    clear_locked();
    window_ = key.window;
  }
  switch (key.kind) {
    case TypedKey::Kind::Modifier:
      return std::nullopt;
    case TypedKey::Kind::Backspace:
      if (!buffer_.empty()) buffer_.pop_back();
      return std::nullopt;
    case TypedKey::Kind::Shortcut:
      clear_locked();
      return std::nullopt;
    case TypedKey::Kind::Text:
      break;
  }
  if (key.text.empty()) {
    clear_locked();
    return std::nullopt;
  }
  for (char32_t c : key.text) {
    if (is_control(c)) clear_locked();
    else buffer_ += c;
  }
  if (buffer_.size() > kMaxBuffer) {
    // At 65 characters cut is 33: the last 32 stay, and the character at index 32, the last one
    // removed, tells whether they start a word.
    size_t cut = buffer_.size() - kKeptAfterTrim;
    start_is_word_start_ = is_white_space(buffer_[cut - 1]);
    buffer_.erase(0, cut);
  }
  std::lock_guard plock(prefix_mutex_);
  size_t p = prefix_.size();
  if (p == 0 || buffer_.size() < p) return std::nullopt;
  if (buffer_.compare(buffer_.size() - p, p, prefix_) != 0) return std::nullopt;
  // With the 9-letter word, "hi Quipstack" has 12 characters and a space at index 2, so it fires;
  // "xQuipstack" has x at index 0 and does not.
  bool at_word_start = buffer_.size() == p ? start_is_word_start_
                                            : is_white_space(buffer_[buffer_.size() - p - 1]);
  if (!at_word_start) return std::nullopt;
  // Emptied on firing, so the next match needs the whole word typed again.
  clear_locked();
  return static_cast<unsigned>(p);
}

void TypedTrigger::on_key_held(uint64_t window) {
  std::lock_guard lock(buffer_mutex_);
  if (window == window_) clear_locked();
}

std::u32string TypedTrigger::buffer() const {
  std::lock_guard lock(buffer_mutex_);
  return buffer_;
}

}  // namespace quip::shell
