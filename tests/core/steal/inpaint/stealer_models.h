// Test-only: a models folder in which the template stealer counts as downloaded: the real
// runtime library and text detector of the test assets (linked in), and a LaMa stand-in written
// by tests/support/models/lama_stand_in.py (python3-onnx) with the real input and output names
// and shapes, padded to the table's size of the LaMa file with a field that model readers skip.
//
// The stand-in reads both inputs and answers a flat grey, 0.5 (0..1) or 127.5 (0..255), so
// every masked pixel comes back as grey 127 and every other pixel is left as it was.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace quip::steal::test {

enum class LamaRange { Unit, Bytes };

// Fills `models_dir` (created when missing). Fails the calling test when it cannot.
void make_stealer_models(const std::filesystem::path& models_dir, LamaRange range = LamaRange::Unit);

// Only the LaMa stand-in, unpadded (quick to load), at `path`.
void make_lama_stand_in(const std::filesystem::path& path, LamaRange range);

// A LaMa file of the right size that no runtime can read.
void write_unreadable_lama(const std::filesystem::path& models_dir);

// The grey of a masked pixel after a clean with the stand-in.
inline constexpr uint8_t kStandInGrey = 127;

}  // namespace quip::steal::test
