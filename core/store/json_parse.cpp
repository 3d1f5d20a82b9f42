// JSON text to a tree that keeps a trace of duplicate keys (ordinary parsing loses them, and
// the record readers must refuse a known key given twice).
#include <string>
#include <vector>

#include "store/readers.h"

namespace quip {

namespace {

const std::string kDupPrefix("\0dup:", 5);

// Deeper documents are refused while parsing: every later walk of a tree (duplicate-marker
// removal, writing it back out) recurses once per level, and no record nests anywhere near this.
constexpr size_t kMaxDepth = 512;
constexpr const char* kTooDeep = "That data is nested too deeply.";

class TreeBuilder {
 public:
  using string_t = Json::string_t;

  Json root;
  std::string error_text;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
  bool number_float(Json::number_float_t v, const string_t&) { return add(Json(v)); }
  bool string(string_t& v) { return add(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (stack_.size() >= kMaxDepth) return too_deep();
    Json* node = place(Json::object());
    stack_.push_back(node);
    return true;
  }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() >= kMaxDepth) return too_deep();
    Json* node = place(Json::array());
    stack_.push_back(node);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
    if (auto close = what.find("] "); what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    error_text = what;
    return false;
  }

 private:
  bool too_deep() {
    error_text = kTooDeep;
    return false;
  }

  bool add(Json v) {
    place(std::move(v));
    return true;
  }

  // Puts a value where the parser is: the root, the end of an array, or under the pending key.
  // Ancestors on the stack are never modified while a child is open, so the pointers stay valid.
  Json* place(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    std::string k = std::move(key_);
    if (top.contains(k)) k = kDupPrefix + k;
    Json& slot = top[k];
    slot = std::move(v);
    return &slot;
  }

  std::vector<Json*> stack_;
  std::string key_;
};

}  // namespace

bool is_duplicate_marker(const std::string& key) { return key.rfind(kDupPrefix, 0) == 0; }

// Recursive: its input comes from parse_json, whose trees are at most kMaxDepth deep.
Json without_duplicate_markers(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& v : value) out.push_back(without_duplicate_markers(v));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!is_duplicate_marker(it.key())) out[it.key()] = without_duplicate_markers(it.value());
    }
    return out;
  }
  return value;
}

Result<Json> parse_json(std::string_view text) {
  TreeBuilder builder;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  bool ok = false;
  try {
    ok = Json::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return error(e.what());
  }
  if (!ok) return error(builder.error_text.empty() ? "Invalid JSON" : builder.error_text);
  return std::move(builder.root);
}

}  // namespace quip
