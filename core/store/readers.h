// The rules by which every record that reaches the core from outside is read (each feature
// keeps its own records and their readers: sync/records.h, steal/region_list.h, the pointer
// file in store/library.h; all are built on store/record_reader.h):
//  1. an object, or an array read as the values in key order (missing values at its end take
//     their defaults; extra values are refused); any other type: "invalid type: ..., expected
//     struct <Name>";
//  2. keys in any order; unknown keys skipped whatever they hold;
//  3. a known key given twice: "duplicate field `key`";
//  4. a missing required key: "missing field `key`" (the first in key order);
//  5. each value of its key's type; integers are whole JSON numbers in the signed 64-bit
//     range (a fraction or exponent: "invalid type: floating point ...", too large:
//     "invalid value: integer ..."); null only where the record allows it;
//  6. the first failure refuses the whole record.
// Duplicate keys are lost by ordinary JSON parsing, so parse text with parse_json(), which
// keeps a trace of them that the readers see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/json.h"
#include "store/records.h"
#include "util/result.h"

namespace quip {

// Parses JSON text (the whole text: only white space may follow the value). A key that an
// object holds twice is kept as a duplicate marker so that the record readers can refuse it.
// Errors read like "expected value at line 1 column 2"; a value nested more than 512 levels deep
// is refused with "That data is nested too deeply.", so that no walk of the tree can overflow.
Result<Json> parse_json(std::string_view text);
// The marker under which parse_json keeps the second occurrence of a key: "\u0000dup:<key>".
bool is_duplicate_marker(const std::string& key);
// A copy of the value with every duplicate marker removed (for values stored as they come).
Json without_duplicate_markers(const Json& value);

// ---- Readers of the store's own records as the front end sends them ----

Result<MemePatch> read_meme_patch(const Json& value);
Result<BinderUpsert> read_binder_upsert(const Json& value);

}  // namespace quip
