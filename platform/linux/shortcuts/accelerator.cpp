// Parser of the shortcut syntax into modifiers and an X keysym.
#include "linux/shortcuts/accelerator.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cctype>
#include <vector>

namespace quip::shell {

namespace {

// Turns text such as "Ctrl+Shift+K" into modifier bits and one X keysym. parse_accelerator splits
// at "+", trims and lowers each part, and asks modifier_of first and keysym_of second; both answer
// 0 for a name they do not know, so 0 can never stand for a match. The two lookups compare against
// lower-case names only, so a caller has to pass them lowered text, as the parser does. Nothing
// here talks to an X server: whether the key exists on the keyboard is found out later, when it is
// grabbed.
std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's text, so it is valid only as long as that text is. Text
// of nothing but spaces gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Several names share one bit, so "Ctrl" and "CmdOrCtrl" parse to equal accelerators, while plain
// "Cmd" means Super.
unsigned modifier_of(const std::string& name) {
  static const struct {
    const char* name;
    unsigned mod;
  } mods[] = {
      {"commandorcontrol", kModCtrl}, {"cmdorctrl", kModCtrl}, {"commandorctrl", kModCtrl},
      {"cmdorcontrol", kModCtrl},     {"control", kModCtrl},   {"ctrl", kModCtrl},
      {"shift", kModShift},           {"alt", kModAlt},        {"option", kModAlt},
      {"altgr", kModAlt},             {"super", kModSuper},    {"meta", kModSuper},
      {"command", kModSuper},         {"cmd", kModSuper},      {"win", kModSuper},
  };
  for (const auto& m : mods) {
    if (name == m.name) return m.mod;
  }
  return 0;
}

// Tries the computed forms (letters, digits, F keys, number pad) before the table of names. The
// offsets from 'a' work only for lower-case input: "c" gives XK_a + 2, which is XK_c.
uint32_t keysym_of(const std::string& name) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c)) return XK_a + (c - 'a');
    if (std::isdigit(c)) return XK_0 + (c - '0');
  }
  if (name.size() == 4 && name.rfind("key", 0) == 0 && std::isalpha(static_cast<unsigned char>(name[3]))) {
    return XK_a + (name[3] - 'a');
  }
  if (name.size() == 6 && name.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[5]))) {
    return XK_0 + (name[5] - '0');
  }
  // A lone "f" has already been taken as a letter. At most two digits follow the f, which keeps
  // stoi within range: "f12" gives XK_F1 + 11, while "f25" falls through and ends as unknown.
  if (name.size() >= 2 && name[0] == 'f' && name.size() <= 3) {
    bool digits = true;
    for (size_t i = 1; i < name.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
    if (digits) {
      int n = std::stoi(name.substr(1));
      if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    }
  }
  // "numpad" has to be tested before its own prefix "num", or "numpad5" would leave "pad5".
  // "numlock" comes in here too, matches nothing as "lock", and goes on to the table below.
  if ((name.rfind("numpad", 0) == 0 || name.rfind("num", 0) == 0)) {
    std::string rest = name.substr(name.rfind("numpad", 0) == 0 ? 6 : 3);
    if (rest.size() == 1 && std::isdigit(static_cast<unsigned char>(rest[0]))) return XK_KP_0 + (rest[0] - '0');
    if (rest == "add") return XK_KP_Add;
    if (rest == "subtract") return XK_KP_Subtract;
    if (rest == "multiply") return XK_KP_Multiply;
    if (rest == "divide") return XK_KP_Divide;
    if (rest == "decimal") return XK_KP_Decimal;
    if (rest == "enter") return XK_KP_Enter;
  }
  static const struct {
    const char* name;
    uint32_t sym;
  } keys[] = {
      {"space", XK_space},          {"enter", XK_Return},          {"return", XK_Return},
      {"tab", XK_Tab},              {"escape", XK_Escape},         {"esc", XK_Escape},
      {"backspace", XK_BackSpace},  {"delete", XK_Delete},         {"del", XK_Delete},
      {"insert", XK_Insert},        {"home", XK_Home},             {"end", XK_End},
      {"pageup", XK_Page_Up},       {"pagedown", XK_Page_Down},    {"up", XK_Up},
      {"down", XK_Down},            {"left", XK_Left},             {"right", XK_Right},
      {"arrowup", XK_Up},           {"arrowdown", XK_Down},        {"arrowleft", XK_Left},
      {"arrowright", XK_Right},     {"printscreen", XK_Print},     {"print", XK_Print},
      {"pause", XK_Pause},          {"scrolllock", XK_Scroll_Lock}, {"comma", XK_comma},
      {",", XK_comma},              {"period", XK_period},         {".", XK_period},
      {"minus", XK_minus},          {"-", XK_minus},               {"equal", XK_equal},
      {"=", XK_equal},              {"plus", XK_plus},             {"slash", XK_slash},
      {"/", XK_slash},              {"backslash", XK_backslash},   {"\\", XK_backslash},
      {"semicolon", XK_semicolon},  {";", XK_semicolon},           {"quote", XK_apostrophe},
      {"'", XK_apostrophe},         {"backquote", XK_grave},       {"`", XK_grave},
      {"bracketleft", XK_bracketleft}, {"[", XK_bracketleft},      {"bracketright", XK_bracketright},
      {"]", XK_bracketright},       {"capslock", XK_Caps_Lock},    {"numlock", XK_Num_Lock},
      {"contextmenu", XK_Menu},     {"menu", XK_Menu},
  };
  for (const auto& k : keys) {
    if (name == k.name) return k.sym;
  }
  return 0;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  // "+" is the separator, so a plus key is written "Plus"; a trailing "++" names it too.
  std::vector<std::string_view> parts;
  // Always yields at least one part, possibly empty: "Ctrl+K" gives "Ctrl" and "K", and empty text
  // gives one empty part, which the loop below refuses.
  std::string_view rest = text;
  while (true) {
    size_t plus = rest.find('+');
    if (plus == std::string_view::npos) {
      parts.push_back(rest);
      break;
    }
    parts.push_back(rest.substr(0, plus));
    rest.remove_prefix(plus + 1);
  }
  // "Ctrl++" splits into "Ctrl", "" and ""; the two empty ends become the single part "plus".
  // "Ctrl+" has just two parts, so it stays as it is and is refused for its empty part.
  if (parts.size() >= 3 && trim(parts.back()).empty() && trim(parts[parts.size() - 2]).empty()) {
    parts.pop_back();
    parts.back() = "plus";
  }
  Accelerator acc;
  bool have_key = false;
  for (auto raw : parts) {
    std::string name = lower(trim(raw));
    if (name.empty()) return error("a shortcut's parts cannot be empty");
    if (unsigned mod = modifier_of(name)) {
      if (have_key) return error("modifiers come before the key");
      // Bits are joined with OR, so naming a modifier twice changes nothing.
      acc.modifiers |= mod;
      continue;
    }
    uint32_t sym = keysym_of(name);
    if (!sym) return error("\"" + std::string(trim(raw)) + "\" is not a key name");
    // Tested after the lookup, so a misspelt second key is reported as an unknown name and not as
    // a second key.
    if (have_key) return error("a shortcut has exactly one key besides its modifiers");
    acc.keysym = sym;
    have_key = true;
  }
  if (!have_key) return error("a shortcut needs a key after its modifiers");
  return acc;
}

}  // namespace quip::shell
