// The Region reader by the store's shared rules, and positions for its refusals of a region list. The text has already been parsed
// (so it is valid JSON); a small scanner finds where each element, key and value ends, and the
// refusal is placed where a streaming reader would notice it: after the whole value when it is
// not an array, after the offending value for a wrong type, after the repeated key for a
// duplicate, and after the element for anything else (a missing field, a wrong length).
#include "steal/region_list.h"

#include <algorithm>
#include <optional>
#include <string>

#include "store/readers.h"
#include "store/record_reader.h"

namespace quip::steal {
namespace {

size_t skip_ws(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

size_t string_end(std::string_view t, size_t i) {  // t[i] == '"'
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return t.size();
}

// The end (exclusive) of the value starting at i.
size_t value_end(std::string_view t, size_t i) {
  if (i >= t.size()) return t.size();
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    for (; i < t.size(); ++i) {
      if (t[i] == '"') {
        i = string_end(t, i) - 1;
      } else if (t[i] == '{' || t[i] == '[') {
        ++depth;
      } else if (t[i] == '}' || t[i] == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return t.size();
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' && t[i] != '\n' &&
         t[i] != '\r')
    ++i;
  return i;
}

// One member or item of a container: where its key (objects only) and value end.
struct Part {
  std::string key;  // raw text between the quotes
  size_t key_end = 0;
  size_t value_start = 0;
  size_t value_end = 0;
};

// The members (object) or items (array) of the container starting at i.
std::vector<Part> parts(std::string_view t, size_t i) {
  std::vector<Part> out;
  const bool object = t[i] == '{';
  i = skip_ws(t, i + 1);
  while (i < t.size() && t[i] != '}' && t[i] != ']') {
    Part p;
    if (object) {
      p.key_end = string_end(t, i);
      p.key = std::string(t.substr(i + 1, p.key_end - i - 2));
      i = skip_ws(t, p.key_end);
      i = skip_ws(t, i + 1);  // the colon
    }
    p.value_start = i;
    p.value_end = value_end(t, i);
    out.push_back(p);
    i = skip_ws(t, p.value_end);
    if (i < t.size() && t[i] == ',') i = skip_ws(t, i + 1);
  }
  return out;
}

bool is_number_start(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// Whether the value text suits a Region field: the four coordinates are numbers, `drawn` is
// true or false.
bool fits(std::string_view t, const Part& p, bool flag) {
  const std::string_view v = t.substr(p.value_start, p.value_end - p.value_start);
  return flag ? (v == "true" || v == "false") : (!v.empty() && is_number_start(v.front()));
}

// The offset after which the refusal `message` of the element shows.
size_t fault_offset(std::string_view t, const Part& element, const std::string& message) {
  const char c = t[element.value_start];
  if (c != '{' && c != '[') return element.value_end;
  const std::vector<Part> inner = parts(t, element.value_start);
  const bool type_fault = message.rfind("invalid type", 0) == 0 || message.rfind("invalid value", 0) == 0;
  if (c == '{') {
    static const char* kKeys[] = {"x0", "y0", "x1", "y1", "drawn"};
    if (message.rfind("duplicate field `", 0) == 0) {
      const std::string key = message.substr(17, message.find('`', 17) - 17);
      int seen = 0;
      for (const Part& p : inner) {
        if (p.key == key && ++seen == 2) return p.key_end;
      }
    } else if (type_fault) {
      for (const Part& p : inner) {
        auto known = std::find(std::begin(kKeys), std::end(kKeys), p.key);
        if (known != std::end(kKeys) && !fits(t, p, known == std::end(kKeys) - 1)) return p.value_end;
      }
    }
  } else if (type_fault) {
    for (size_t k = 0; k < inner.size() && k < 5; ++k) {
      if (!fits(t, inner[k], k == 4)) return inner[k].value_end;
    }
  }
  return element.value_end;
}

std::string with_position(std::string message, std::string_view t, size_t offset) {
  offset = std::min(offset, t.size());
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (t[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return message + " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

}  // namespace

namespace r = quip::reader;

quip::Result<Region> read_region(const Json& value) {
  Region g;
  const std::vector<r::Field> fields = {
      r::f32_field("x0", g.x0), r::f32_field("y0", g.y0), r::f32_field("x1", g.x1), r::f32_field("y1", g.y1),
      r::bool_field("drawn", false, g.drawn),
  };
  QUIP_CHECK(r::read_record(value, "Region", fields));
  return g;
}

quip::Result<std::vector<Region>> read_regions_text(std::string_view text) {
  QUIP_TRY(Json value, parse_json(text));
  return r::read_list<Region>(value, read_region);
}

quip::Result<std::vector<Region>> read_region_list(std::string_view text) {
  QUIP_TRY(Json value, parse_json(text));  // a syntax error already names its position
  const size_t start = skip_ws(text, 0);
  Part whole;
  whole.value_start = start;
  whole.value_end = value_end(text, start);
  if (!value.is_array()) {
    auto refused = read_regions_text(text);
    return quip::error(with_position(refused.ok() ? "invalid type" : refused.error(), text, whole.value_end));
  }
  const std::vector<Part> elements = parts(text, start);
  std::vector<Region> out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    auto region = read_region(value[i]);
    if (!region.ok()) {
      const size_t at = i < elements.size() ? fault_offset(text, elements[i], region.error()) : text.size();
      return quip::error(with_position(region.error(), text, at));
    }
    out.push_back(*region);
  }
  return out;
}

}  // namespace quip::steal
