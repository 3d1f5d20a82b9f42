// Request body limits per command (see body_limits.h).
#include "bridge/body_limits.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "dispatch/request.h"

namespace quip::app {
namespace {

// The commands whose raw body is a frame sized by x-width and x-height.
constexpr std::array<std::string_view, 3> kFrameCommands = {"save_thumb", "steal_detect", "steal_clean"};

std::optional<uint32_t> header_u32(const http::RequestHead& head, std::string_view name) {
  const std::string* v = head.find(name);
  if (!v) return std::nullopt;
  auto text = decode_header_value(*v);
  return text ? parse_u32_decimal(*text) : std::nullopt;
}

}  // namespace

uint64_t body_limit(const CommandInfo& command, const http::RequestHead& head) {
  if (command.form == BodyForm::JsonArgs) return kJsonBodyLimit;
  if (std::find(kFrameCommands.begin(), kFrameCommands.end(), command.name) == kFrameCommands.end()) {
    return kRawBodyLimit;
  }
  auto w = header_u32(head, "x-width");
  auto h = header_u32(head, "x-height");
  // Without a size the command refuses the call itself; a small body is enough to say so.
  if (!w || !h || *w == 0 || *h == 0) return kJsonBodyLimit;
  uint64_t pixels = uint64_t(*w) * uint64_t(*h);  // below 2^64: each side is below 2^32
  return std::min(pixels, kMaxFramePixels) * 5;
}

std::string too_large_text(uint64_t limit) {
  std::string amount;
  if (limit % (uint64_t(1) << 20) == 0) {
    amount = std::to_string(limit >> 20) + " MiB";
  } else {
    amount = std::to_string(limit) + " bytes";
  }
  return "The request is too large: at most " + amount + " for this command.";
}

}  // namespace quip::app
