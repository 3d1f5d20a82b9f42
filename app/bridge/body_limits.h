// How large a command's request body may be, decided from its head before any byte is read:
// JSON arguments 16 MiB, raw media the ingest limit, and RGBA frames their declared
// width × height × 5 (the pixels and an optional plane of one byte a pixel).
#pragma once

#include <cstdint>
#include <string>

#include "bridge/http_head.h"
#include "dispatch/command_table.h"

namespace quip::app {

inline constexpr uint64_t kJsonBodyLimit = uint64_t(16) << 20;
inline constexpr uint64_t kRawBodyLimit = 209'715'200;  // the ingest limit, 200 MiB
// A frame no larger than 32,768 × 32,768 pixels (with its plane) is accepted.
inline constexpr uint64_t kMaxFramePixels = uint64_t(1) << 30;

uint64_t body_limit(const CommandInfo& command, const http::RequestHead& head);

// "The request is too large: at most 16 MiB for this command."
std::string too_large_text(uint64_t limit);

}  // namespace quip::app
