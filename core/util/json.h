// The JSON library, as every file here includes it. Its two value types (nlohmann::json and
// the key-order-keeping nlohmann::ordered_json) are compiled once, in json.cpp and
// json_ordered.cpp, rather than again in every file that uses them: the library is all
// templates, and compiling them in each of some three hundred files was a large part of a
// build's time. Include this, not the library's own header, so that no file compiles them again.
#pragma once

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::serializer<nlohmann::ordered_json>;
