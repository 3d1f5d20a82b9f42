// Test-only: a shared library that looks like an ONNX Runtime too old for this program: its
// OrtGetApiBase answers no function table for the version asked.
#include <cstdint>

namespace {

const void* no_table(uint32_t) { return nullptr; }
const char* old_version() { return "1.16.3"; }

struct Base {
  const void* (*GetApi)(uint32_t);
  const char* (*GetVersionString)();
};
const Base kBase = {no_table, old_version};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Base* OrtGetApiBase() { return &kBase; }
