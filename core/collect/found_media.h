// One media address found for a link, with an optional title.
#pragma once

#include <optional>
#include <string>

namespace quip::collect {

struct FoundMedia {
  std::string url;  // absolute, in its standard serialisation
  std::optional<std::string> title;
  bool operator==(const FoundMedia&) const = default;
};

}  // namespace quip::collect
