// The typed trigger's buffer rules as one table of key sequences.
#include <gtest/gtest.h>

#include <vector>

#include "linux/keyboard/typed_trigger.h"

namespace quip::shell {
namespace {

// A compact key script: plain characters are typed; "\b" Backspace; "^" a Ctrl shortcut;
// "#" a modifier; "~" a dead key; "|" switches to another window; "@" holds the key past the
// auto-repeat delay.
std::vector<unsigned> run(TypedTrigger& t, const std::u32string& script) {
  std::vector<unsigned> fired;
  uint64_t window = 1;
  for (char32_t c : script) {
    TypedKey k;
    k.window = window;
    switch (c) {
      case U'\b': k.kind = TypedKey::Kind::Backspace; break;
      case U'^': k.kind = TypedKey::Kind::Shortcut; break;
      case U'#': k.kind = TypedKey::Kind::Modifier; break;
      case U'~': k.kind = TypedKey::Kind::Text; break;
      case U'|': ++window; continue;
      case U'@': t.on_key_held(window); continue;
      default: k.text = std::u32string(1, c);
    }
    if (auto n = t.on_key(k)) fired.push_back(*n);
  }
  return fired;
}

struct Case {
  const char* name;
  std::u32string script;
  std::vector<unsigned> fired;
  bool enabled = true;
  std::u32string word = U"Quipstack";
};

TEST(TypedTrigger, TableOfSequences) {
  const std::u32string long_word(65, U'w');
  const std::u32string word32(32, U'z');
  const Case cases[] = {
      {"at the start", U"Quipstack", {9}},
      {"after a space", U"hello Quipstack", {9}},
      {"after a no-break space", U"hello\u00A0Quipstack", {9}},
      {"after a letter", U"helloQuipstack", {}},
      {"lower case", U"quipstack", {}},
      {"backspace correction", U"QuipstaXX\b\bck", {9}},
      {"backspace past the start", U"\b\bQuipstack", {9}},
      {"window switch in the middle", U"Quip|stack", {}},
      {"window switch before", U"abc|Quipstack", {9}},
      {"ctrl shortcut in between", U"Quip^stack", {}},
      {"modifiers leave it alone", U"Q#uip#stack", {9}},
      {"dead key empties", U"Quip~stack", {}},
      {"enter starts a new line", U"abc\nQuipstack", {9}},
      {"tab counts as a break", U"abc\tQuipstack", {9}},
      {"fires twice", U"Quipstack Quipstack", {9, 9}},
      {"buffer emptied after firing", U"QuipstackQuipstack", {9, 9}},
      {"no second fire from the same letters", U"Quipstack\b", {9}},
      {"disabled", U"Quipstack", {}, false},
      {"empty word", U"Quipstack", {}, true, U""},
      {"other word", U" :mm", {3}, true, U":mm"},
      {"held key empties the buffer", U"Quip@stack", {}},
      {"held key then a fresh start", U"xx@ Quipstack", {9}},
      {"word longer than the buffer", long_word, {}, true, long_word},
      {"32-character word after a break", U"a " + word32, {32}, true, word32},
      // 60 letters then the word: the trim keeps the last 32 characters, which begin inside the
      // run of letters, so the word is not at a word start.
      {"trim inside a word", std::u32string(60, U'a') + U"Quipstack", {}},
      // The same length with a space right before the kept part: a genuine word start.
      {"trim at a word break", std::u32string(40, U'a') + U" " + std::u32string(31, U'b') + U" Quipstack", {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypedTrigger t;
    t.apply(c.enabled, c.word);
    EXPECT_EQ(run(t, c.script), c.fired);
  }
}

TEST(TypedTrigger, TrimKeepsLastCharacters) {
  TypedTrigger t;
  t.apply(true, U"Quipstack");
  std::u32string s(65, U'x');
  run(t, s);
  EXPECT_EQ(t.buffer().size(), TypedTrigger::kKeptAfterTrim);
}

TEST(TypedTrigger, ApplyingSettingsEmptiesTheBuffer) {
  TypedTrigger t;
  t.apply(true, U"Quipstack");
  run(t, U"Quip");
  t.apply(true, U"Quipstack");
  EXPECT_TRUE(t.buffer().empty());
  EXPECT_EQ(run(t, U"stack"), std::vector<unsigned>{});
}

TEST(TypedTrigger, Utf8Decoding) {
  EXPECT_EQ(utf8_to_u32("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), U"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(utf8_to_u32("\xC3"), U"\uFFFD");
  EXPECT_EQ(utf8_to_u32("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace quip::shell
