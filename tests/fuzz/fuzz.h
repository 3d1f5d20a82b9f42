// The two functions every fuzz target defines: libFuzzer's entry point, and the seed inputs the
// replay driver mutates (libFuzzer builds take their seeds from a corpus folder instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> fuzz_seeds();
