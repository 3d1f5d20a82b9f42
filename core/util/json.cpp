// nlohmann::json, compiled once (util/json.h); ordered_json is json_ordered.cpp, a file of its
// own so that the two, each a few minutes of an instrumented build, compile side by side.
#include "util/json.h"

template class nlohmann::basic_json<>;
template class nlohmann::detail::serializer<nlohmann::json>;
