// The blocking part of the template clean: an RGBA frame (with the optional plane the user
// painted) goes in, the same frame with its words removed comes out, alpha untouched. It makes
// sure the stealer's models are present and loaded (LaMa included), holds the stealer's lock
// only around the inpainting, and drops the picture on any failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "steal/steal_state.h"
#include "steal/region_list.h"
#include "util/result.h"

namespace quip::steal {

// One frame to clean: width * height RGBA pixels (at least that many bytes) and, when given,
// width * height bytes of the painted plane (non-zero where the user painted).
struct CleanFrame {
  std::string_view rgba;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string_view> plane;
};

// The frame's RGBA bytes with R, G and B replaced by the cleaned picture's. Errors: "The
// template stealer isn't downloaded yet.", the runtime's start and load texts, "LaMa isn't
// loaded", a failed run's text, or "The picture is too large to clean." for a frame of 2^32
// pixels or more. Run it on the blocking pool only: it waits for the stealer's lock.
quip::Result<std::string> clean_template_blocking(Steal& steal, const CleanFrame& frame,
                                                  std::span<const Region> regions,
                                                  std::optional<uint64_t> sequence,
                                                  const std::filesystem::path& models_dir);

// The animation number of the x-sequence header's decoded text: digits after at most one
// leading '+', at most 2^64 - 1. Anything else is no number (never an error).
std::optional<uint64_t> parse_sequence_number(std::string_view text);

}  // namespace quip::steal
