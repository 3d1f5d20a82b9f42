// The JSON value type of the store's records: nlohmann's ordered variant, so that written
// objects keep the fixed key order of each record.
#pragma once

#include "util/json.h"

namespace quip {
using Json = nlohmann::ordered_json;
}  // namespace quip
