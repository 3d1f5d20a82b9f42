// Digests pinned in the program for files it downloads or loads (model files, the inference
// runtime), with the one way tests replace them: under QUIP_TEST=1, the variable
// QUIPSTACK_TEST_MODEL_SHA256 may give "name=hex,name=hex" for files the test makes itself.
#pragma once

#include <string>
#include <string_view>

namespace quip {

// The digest to check `name` against: the test override when there is one, else `pinned`.
std::string pinned_digest(std::string_view name, std::string_view pinned);

}  // namespace quip
