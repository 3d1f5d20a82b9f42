// The typed trigger's rules, free of any keyboard source: the trigger word and switch, and the
// buffer of characters typed into the current foreground window. The keyboard watcher feeds it
// one key at a time and opens the picker when a key makes the buffer end with the trigger word
// at the start of a word.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quip::shell {

struct TypedKey {
  enum class Kind {
    Modifier,   // Shift, Ctrl, Alt, Super, Caps Lock, AltGr: leaves the buffer alone
    Backspace,  // removes the last character
    Shortcut,   // a key with exactly one of Ctrl and Alt down: empties the buffer
    Text,       // produced `text` (empty: no character or a dead key, which empties the buffer)
  };
  Kind kind = Kind::Text;
  uint64_t window = 0;  // the foreground window the key went to
  std::u32string text;
};

class TypedTrigger {
 public:
  static constexpr size_t kMaxBuffer = 64;
  static constexpr size_t kKeptAfterTrim = 32;

  // Applies the settings: on only when enabled and the word is not empty. Empties the buffer
  // (the remembered window stays).
  void apply(bool enabled, std::u32string word);
  bool enabled() const { return enabled_.load(); }

  // One key press; answers the trigger word's length when the trigger fires.
  std::optional<unsigned> on_key(const TypedKey& key);

  // A key held down past the auto-repeat delay: the characters it repeats are not seen, so
  // what the buffer holds no longer matches the text in the window.
  void on_key_held(uint64_t window);

  // For tests and diagnostics.
  std::u32string buffer() const;

 private:
  void clear_locked() {
    buffer_.clear();
    start_is_word_start_ = true;
  }
  std::atomic<bool> enabled_{true};
  mutable std::mutex prefix_mutex_;
  std::u32string prefix_ = U"Quipstack";
  mutable std::mutex buffer_mutex_;
  std::u32string buffer_;
  uint64_t window_ = 0;
  // False after a trim that cut inside a word: the buffer's first character then follows a
  // character that is gone, so it is not a word start.
  bool start_is_word_start_ = true;
};

// UTF-8 to Unicode scalar values; ill-formed sequences become U+FFFD.
std::u32string utf8_to_u32(std::string_view text);

}  // namespace quip::shell
