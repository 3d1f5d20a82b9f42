// JSON text to a tree that keeps a trace of duplicate keys (ordinary parsing loses them, and
// the record readers must refuse a known key given twice). Linear in the text: an object's
// members are appended to its list directly, and a repeated key is found through a hash set of
// the members' keys once an object has more than a few (the ordered object's own lookup scans
// its list, which made a wide object quadratic: 700,000 keys pinned a worker for most of an
// hour).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/readers.h"

namespace quip {

namespace {

const std::string kDupPrefix("\0dup:", 5);

// Deeper documents are refused while parsing: every later walk of a tree (duplicate-marker
// removal, writing it back out) recurses once per level, and no record nests anywhere near this.
constexpr size_t kMaxDepth = 512;
constexpr const char* kTooDeep = "That data is nested too deeply.";

// The member list of an ordered object: its (key, value) pairs in the order they came.
using Members = Json::object_t::Container;

// Up to this many members a scan finds a key faster than hashing it.
constexpr size_t kScanLimit = 16;

// The keys of one object's members: an open-addressed table of positions in its list with
// each key's hash beside it, so a lookup touches one run of slots and compares a key only when
// its hash matches, and a list that grows (moving its pairs) leaves the table valid. Half full
// at most; doubled as the list grows.
class KeyIndex {
 public:
  explicit KeyIndex(const Members& members) {
    grow(members.size() * 4);
    for (size_t i = 0; i < members.size(); ++i) add(hash_of(members[i].first), i);
  }
  static size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }
  // The position of the member holding `key` (whose hash is `hash`), or -1.
  long find(const Members& members, std::string_view key, size_t hash) const {
    const auto tag = static_cast<uint32_t>(hash);
    for (size_t s = hash & mask_; slots_[s].place != 0; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.hash == tag && members[slot.place - 1].first == key) return static_cast<long>(slot.place - 1);
    }
    return -1;
  }
  void add(size_t hash, size_t position) {
    if ((count_ + 1) * 2 > slots_.size()) grow(slots_.size() * 2);
    put({static_cast<uint32_t>(hash), static_cast<uint32_t>(position + 1)});
    ++count_;
  }

 private:
  // Eight bytes a slot: the low half of the hash (all the table's index bits: an object whose
  // text fits in memory has far fewer than 2^31 keys) and the position.
  struct Slot {
    uint32_t hash = 0;
    uint32_t place = 0;  // position + 1; 0 is an empty slot
  };
  void put(const Slot& slot) {
    size_t s = slot.hash & mask_;
    while (slots_[s].place != 0) s = (s + 1) & mask_;
    slots_[s] = slot;
  }
  void grow(size_t at_least) {
    size_t size = 64;
    while (size < at_least) size <<= 1;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    for (const Slot& slot : old)
      if (slot.place != 0) put(slot);
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// One open array or object; an object's key index is made once it passes kScanLimit members.
struct OpenNode {
  Json* node;
  std::unique_ptr<KeyIndex> keys;
};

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
    stack_.push_back({node, nullptr});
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
    stack_.push_back({node, nullptr});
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

  // Puts a value where the parser is: the root, the end of an array, or under the pending key
  // (a key the object holds already goes under its duplicate marker, and a third one replaces
  // the marker's value). Ancestors on the stack are never modified while a child is open, so
  // the pointers stay valid.
  Json* place(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    OpenNode& open = stack_.back();
    Json& top = *open.node;
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    Members& members = top.get_ref<Json::object_t&>();
    std::string k = std::move(key_);
    size_t hash = KeyIndex::hash_of(k);
    if (find_key(open, members, k, hash) >= 0) {
      k = kDupPrefix + k;
      hash = KeyIndex::hash_of(k);
      if (long marker = find_key(open, members, k, hash); marker >= 0) {
        Json& slot = members[static_cast<size_t>(marker)].second;
        slot = std::move(v);
        return &slot;
      }
    }
    members.emplace_back(std::move(k), std::move(v));
    if (open.keys) {
      open.keys->add(hash, members.size() - 1);
    } else if (members.size() > kScanLimit) {
      open.keys = std::make_unique<KeyIndex>(members);
    }
    return &members.back().second;
  }

  static long find_key(const OpenNode& open, const Members& members, std::string_view key, size_t hash) {
    if (open.keys) return open.keys->find(members, key, hash);
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].first == key) return static_cast<long>(i);
    return -1;
  }

  std::vector<OpenNode> stack_;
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
    // An object's keys are distinct, so its members are appended without a lookup.
    Json out = Json::object();
    Members& members = out.get_ref<Json::object_t&>();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!is_duplicate_marker(it.key())) members.emplace_back(it.key(), without_duplicate_markers(it.value()));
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
