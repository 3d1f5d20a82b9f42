// A meme's kind: what the library shows it as and how it is handed on (a still picture, a
// GIF, a video or a sticker). Read from text once where it comes in (a row, a peer's record,
// a request, the sniffer) with `parse`, and written back as text with `text()`; the rest of
// the system compares the value.
//
// Rows and peers may carry a kind this build does not know (a newer version's, or any text a
// peer sent). Such a kind is kept as `Other` with its text, so it is stored and handed back
// unchanged rather than rewritten to a known one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quip {

class MemeKind {
 public:
  enum class Value : uint8_t { Image, Gif, Video, Sticker, Other };
  using enum Value;

  // An unknown kind with empty text, as an empty column reads.
  MemeKind() = default;
  // Implicit, so that `kind == MemeKind::Gif` and `file.kind = MemeKind::Sticker` read plainly.
  MemeKind(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  // The kind a text names; any other text is kept as `Other`.
  static MemeKind parse(std::string_view text);

  Value value() const { return value_; }
  // The text it was read from: the known kinds' names, or an unknown kind's own text.
  std::string_view text() const;
  bool known() const { return value_ != Other; }
  // Image or sticker: the two kinds a still picture is shown as, and the only pair a kind
  // change moves between.
  bool still() const { return value_ == Image || value_ == Sticker; }

  friend bool operator==(const MemeKind&, const MemeKind&) = default;

 private:
  Value value_ = Other;
  std::string other_;  // the text of an `Other`; empty for a known kind
};

}  // namespace quip
