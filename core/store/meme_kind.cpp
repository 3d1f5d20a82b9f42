// The one table between a meme kind and its text, used in both directions.
#include "store/meme_kind.h"

#include <array>
#include <utility>

namespace quip {

namespace {

// The text of each known kind, as rows, records and the front end spell it.
constexpr std::array<std::pair<MemeKind::Value, std::string_view>, 4> kNames = {{
    {MemeKind::Image, "image"},
    {MemeKind::Gif, "gif"},
    {MemeKind::Video, "video"},
    {MemeKind::Sticker, "sticker"},
}};

}  // namespace

MemeKind MemeKind::parse(std::string_view text) {
  for (const auto& [value, name] : kNames) {
    if (text == name) return MemeKind(value);
  }
  MemeKind kind;
  kind.other_ = std::string(text);
  return kind;
}

std::string_view MemeKind::text() const {
  for (const auto& [value, name] : kNames) {
    if (value_ == value) return name;
  }
  return other_;
}

}  // namespace quip
