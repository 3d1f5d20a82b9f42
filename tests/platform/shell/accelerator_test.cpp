// The shortcut syntax: accepted forms and the errors for the rest.
#include <gtest/gtest.h>
#include "support/result_matchers.h"

#include <X11/keysym.h>

#include "linux/shortcuts/accelerator.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::shell {
namespace {

// Feeds tables of shortcut texts to parse_accelerator and compares the modifier bits and key
// symbol, or the error text, with what each row expects. A last test compares parsed values with
// one another.
TEST(Accelerator, AcceptedForms) {
  struct Case {
    const char* text;
    // The flags are combined with OR, so their order in the text is lost; a bare F5 gives 0.
    unsigned mods;
    // Letters map to the lower-case symbol even when written as "S", and Num7 is the keypad key,
    // distinct from Digit5's row.
    uint32_t sym;
  } cases[] = {
      {"CommandOrControl+Shift+Space", kModCtrl | kModShift, XK_space},
      {"CommandOrControl+Shift+Alt+S", kModCtrl | kModShift | kModAlt, XK_s},
      {"ctrl+alt+s", kModCtrl | kModAlt, XK_s},
      {"CmdOrCtrl + KeyQ", kModCtrl, XK_q},
      {"Super+F12", kModSuper, XK_F12},
      {"Alt+Digit5", kModAlt, XK_5},
      {"Shift+PageDown", kModShift, XK_Page_Down},
      {"Ctrl+Plus", kModCtrl, XK_plus},
      {"Ctrl++", kModCtrl, XK_plus},
      {"Ctrl+,", kModCtrl, XK_comma},
      {"F5", 0, XK_F5},
      {"Control+Shift+ArrowUp", kModCtrl | kModShift, XK_Up},
      {"Ctrl+Num7", kModCtrl, XK_KP_7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = parse_accelerator(c.text);
    // Stops before the result is read, since a refused text has no value.
    ASSERT_THAT(a, IsOk());
    EXPECT_EQ(a->modifiers, c.mods);
    EXPECT_EQ(a->keysym, c.sym);
  }
}

TEST(Accelerator, RefusedForms) {
  struct Case {
    const char* text;
    // "Ctrl++" names the plus key, but in "Ctrl++Shift" the same gap counts as an empty part.
    const char* error;
  } cases[] = {
      {"Ctrl+Shift", "a shortcut needs a key after its modifiers"},
      {"Ctrl+A+B", "a shortcut has exactly one key besides its modifiers"},
      {"Ctrl+Banana", "\"Banana\" is not a key name"},
      {"Ctrl++Shift", "a shortcut's parts cannot be empty"},
      {"A+Ctrl", "modifiers come before the key"},
      {"Ctrl+F25", "\"F25\" is not a key name"},
      {"+", "a shortcut's parts cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = parse_accelerator(c.text);
    ASSERT_THAT(a, ErrorIs(c.error));
  }
}

TEST(Accelerator, EqualityIsModifiersAndKey) {
  // The two texts differ in order, letter case and the name used for Control.
  EXPECT_EQ(*parse_accelerator("Ctrl+Shift+Space"), *parse_accelerator("shift+CommandOrControl+space"));
  EXPECT_FALSE(*parse_accelerator("Ctrl+Space") == *parse_accelerator("Ctrl+Shift+Space"));
}

}  // namespace
}  // namespace quip::shell
