// Written by hand rather than through the JSON library, which would widen each float to a
// double and print its 17 significant digits.
#include "commands/steal/region_json.h"

#include <charconv>
#include <cmath>

namespace quip::app {

void append_float_json(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest round-trip form
  (void)ec;
  out.append(buf, end);
}

std::string regions_json(const std::vector<text_detect::DetectedRegion>& regions) {
  std::string out = "[";
  for (size_t i = 0; i < regions.size(); ++i) {
    const text_detect::DetectedRegion& r = regions[i];
    if (i) out += ',';
    const std::pair<const char*, float> numbers[] = {
        {"x0", r.x0},         {"y0", r.y0},           {"x1", r.x1},
        {"y1", r.y1},         {"angle", r.angle},     {"length", r.length},
        {"thickness", r.thickness}, {"score", r.score}};
    char sep = '{';
    for (const auto& [key, value] : numbers) {
      out += sep;
      sep = ',';
      out += '"';
      out += key;
      out += "\":";
      append_float_json(out, value);
    }
    out += ",\"light\":";
    out += r.light ? "true" : "false";
    out += ",\"flat\":";
    out += r.flat ? "true" : "false";
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace quip::app
