// Writing the meme list in columns (see meme_columns.h).
#include "store/meme_columns.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "store/json_text.h"
#include "util/ascii.h"
#include "util/text.h"

namespace quip {

namespace {

namespace jt = json_text;

void value(std::string& out, const std::string& v) { jt::string(out, v); }
void value(std::string& out, const std::optional<std::string>& v) { jt::opt_string(out, v); }
void value(std::string& out, int64_t v) { jt::integer(out, v); }
void value(std::string& out, const std::optional<int64_t>& v) { jt::opt_integer(out, v); }
void value(std::string& out, bool v) { jt::boolean(out, v); }

template <class T>
bool is_default(const std::optional<T>& v) { return !v; }
bool is_default(bool v) { return !v; }
bool is_default(int64_t v) { return v == 0; }

// A field every meme carries: one array of all the values.
template <class Get>
void dense(std::string& out, const char* name, std::span<const Meme> memes, Get get) {
  jt::key(out, name);
  out += '[';
  for (size_t i = 0; i < memes.size(); ++i) {
    if (i) out += ',';
    value(out, get(memes[i]));
  }
  out += ']';
}

// A field with a default: the whole array when most memes set it, else only the memes that
// do, as {"at":[indices],"v":[values]}.
template <class Get>
void defaulted(std::string& out, const char* name, std::span<const Meme> memes, Get get) {
  size_t set = 0;
  for (const Meme& m : memes) set += is_default(get(m)) ? 0 : 1;
  if (set * 2 > memes.size()) return dense(out, name, memes, get);
  jt::key(out, name);
  out += "{\"at\":[";
  bool first = true;
  for (size_t i = 0; i < memes.size(); ++i) {
    if (is_default(get(memes[i]))) continue;
    if (!first) out += ',';
    first = false;
    jt::integer(out, static_cast<int64_t>(i));
  }
  out += "],\"v\":[";
  first = true;
  for (const Meme& m : memes) {
    if (is_default(get(m))) continue;
    if (!first) out += ',';
    first = false;
    value(out, get(m));
  }
  out += "]}";
}

// Recurring texts as a table of the distinct ones, in order of first use, and indices into it.
class Codes {
 public:
  size_t of(std::string_view text) {
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    auto it = index_.emplace(std::string(text), values_.size()).first;
    values_.push_back(&it->first);
    return it->second;
  }
  void write_values(std::string& out) const {
    out += '[';
    for (size_t i = 0; i < values_.size(); ++i) {
      if (i) out += ',';
      jt::string(out, *values_[i]);
    }
    out += ']';
  }

 private:
  // Looked up by view: most lookups find a text already seen, and need no copy of it.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> index_;
  std::vector<const std::string*> values_;  // node-based map: the keys stay where they are
};

// `"name":{"values":[...],"counts":[...],"of":[...]}`, without counts for one value a meme.
void write_coded(std::string& out, const char* name, const Codes& codes, const std::string* counts,
                 const std::string& of) {
  jt::key(out, name);
  out += "{\"values\":";
  codes.write_values(out);
  if (counts) {
    out += ",\"counts\":";
    out += *counts;
  }
  out += ",\"of\":";
  out += of;
  out += '}';
}

template <class Get>
void coded(std::string& out, const char* name, std::span<const Meme> memes, Get get) {
  Codes codes;
  std::string of = "[";
  for (size_t i = 0; i < memes.size(); ++i) {
    if (i) of += ',';
    jt::integer(of, static_cast<int64_t>(codes.of(get(memes[i]))));
  }
  of += ']';
  write_coded(out, name, codes, nullptr, of);
}

template <class Get>
void lists(std::string& out, const char* name, std::span<const Meme> memes, Get get) {
  Codes codes;
  std::string counts = "[", of = "[";
  bool first = true;
  for (size_t i = 0; i < memes.size(); ++i) {
    const std::vector<std::string>& list = get(memes[i]);
    if (i) counts += ',';
    jt::integer(counts, static_cast<int64_t>(list.size()));
    for (const std::string& s : list) {
      if (!first) of += ',';
      first = false;
      jt::integer(of, static_cast<int64_t>(codes.of(s)));
    }
  }
  counts += ']';
  of += ']';
  write_coded(out, name, codes, &counts, of);
}

// Whether the page, which rebuilds the usual path from the texts it receives, gets this exact
// path: only when the texts reach it unchanged (valid UTF-8; a digest of single-byte
// characters, so that its first two characters are its first two bytes).
bool usual_path(const Meme& m, std::string_view base) {
  const std::string& sha = m.file.sha256;
  const std::string& ext = m.file.ext;
  if (!is_ascii(sha) || !is_valid_utf8(ext) || !is_valid_utf8(base)) return false;
  const bool slash = !base.empty() && base.back() != '/';
  const size_t head = std::min<size_t>(sha.size(), 2);
  if (m.path.size() != base.size() + (slash ? 1 : 0) + head + 1 + sha.size() + 1 + ext.size())
    return false;
  std::string_view p = m.path;
  auto take = [&p](std::string_view part) {
    if (p.substr(0, part.size()) != part) return false;
    p.remove_prefix(part.size());
    return true;
  };
  return take(base) && (!slash || take("/")) && take(std::string_view(sha).substr(0, head)) &&
         take("/") && take(sha) && take(".") && take(ext) && p.empty();
}

// Bytes to reserve for the columns of `memes`, from the texts' own lengths (the numbers and
// indices take about 80 bytes a meme), so that a large list is not copied as it grows.
size_t columns_size(std::span<const Meme> memes) {
  size_t size = 1024;
  for (const Meme& m : memes) {
    size += 96 + m.id.size() + m.file.sha256.size() + m.title.size() + m.slug.size();
    for (const auto* t : {&m.source_url, &m.template_, &m.parent_id, &m.owner_id, &m.owner_name,
                          &m.thumb, &m.found_text, &m.suggestion}) {
      if (*t) size += (*t)->size() + (*t)->size() / 8 + 8;
    }
    size += 8 * (m.tags.size() + m.binders.size());
  }
  return size;
}

// The columns of `memes` as one JSON object, into room already reserved.
void write_columns(std::string& out, std::span<const Meme> memes, std::string_view media_dir_text) {
  out += "{\"count\":";
  jt::integer(out, static_cast<int64_t>(memes.size()));
  dense(out, "id", memes, [](const Meme& m) -> const std::string& { return m.id; });
  dense(out, "sha256", memes, [](const Meme& m) -> const std::string& { return m.file.sha256; });
  coded(out, "kind", memes, [](const Meme& m) { return m.file.kind.text(); });
  coded(out, "mime", memes, [](const Meme& m) -> std::string_view { return m.file.mime; });
  coded(out, "ext", memes, [](const Meme& m) -> std::string_view { return m.file.ext; });
  dense(out, "bytes", memes, [](const Meme& m) { return m.file.bytes; });
  defaulted(out, "width", memes, [](const Meme& m) -> const auto& { return m.file.width; });
  defaulted(out, "height", memes, [](const Meme& m) -> const auto& { return m.file.height; });
  dense(out, "title", memes, [](const Meme& m) -> const std::string& { return m.title; });
  dense(out, "slug", memes, [](const Meme& m) -> const std::string& { return m.slug; });
  defaulted(out, "sourceUrl", memes, [](const Meme& m) -> const auto& { return m.source_url; });
  defaulted(out, "template", memes, [](const Meme& m) -> const auto& { return m.template_; });
  defaulted(out, "parentId", memes, [](const Meme& m) -> const auto& { return m.parent_id; });
  defaulted(out, "favorite", memes, [](const Meme& m) { return m.favorite; });
  defaulted(out, "useCount", memes, [](const Meme& m) { return m.use_count; });
  defaulted(out, "lastUsedAt", memes, [](const Meme& m) -> const auto& { return m.last_used_at; });
  defaulted(out, "ownerId", memes, [](const Meme& m) -> const auto& { return m.owner_id; });
  defaulted(out, "ownerName", memes, [](const Meme& m) -> const auto& { return m.owner_name; });
  defaulted(out, "thumb", memes, [](const Meme& m) -> const auto& { return m.thumb; });
  defaulted(out, "dirty", memes, [](const Meme& m) { return m.dirty; });
  dense(out, "createdAt", memes, [](const Meme& m) { return m.created_at; });
  dense(out, "updatedAt", memes, [](const Meme& m) { return m.updated_at; });
  defaulted(out, "foundText", memes, [](const Meme& m) -> const auto& { return m.found_text; });
  defaulted(out, "suggestion", memes, [](const Meme& m) -> const auto& { return m.suggestion; });
  defaulted(out, "describedAt", memes, [](const Meme& m) -> const auto& { return m.described_at; });
  lists(out, "tags", memes, [](const Meme& m) -> const auto& { return m.tags; });
  lists(out, "binders", memes, [](const Meme& m) -> const auto& { return m.binders; });
  // Unusual paths only, always as the sparse form: the page builds the others.
  jt::key(out, "path");
  out += "{\"at\":[";
  std::string v = "[";
  bool first = true;
  for (size_t i = 0; i < memes.size(); ++i) {
    if (usual_path(memes[i], media_dir_text)) continue;
    if (!first) {
      out += ',';
      v += ',';
    }
    first = false;
    jt::integer(out, static_cast<int64_t>(i));
    jt::string(v, memes[i].path);
  }
  out += "],\"v\":";
  out += v;
  out += "]}}";
}

}  // namespace

void append_meme_columns(std::string& out, std::span<const Meme> memes, std::string_view media_dir_text,
                         size_t room_after) {
  out.reserve(out.size() + columns_size(memes) + room_after);
  write_columns(out, memes, media_dir_text);
}

std::string column_blocks_head(std::string_view media_dir_text) {
  std::string head = "{\"mediaDir\":";
  json_text::string(head, media_dir_text);
  head += ",\"blocks\":[";
  return head;
}

namespace {

// What comes before a block's columns: its own line, after a comma but for the first.
std::string_view block_start(bool first) { return first ? "\n" : "\n,"; }

}  // namespace

void append_column_block(std::string& out, std::span<const Meme> block, std::string_view media_dir_text, bool first) {
  out += block_start(first);
  append_meme_columns(out, block, media_dir_text);
}

void append_meme_column_blocks(std::string& out, std::span<const Meme> memes, std::string_view media_dir_text,
                               size_t block_memes, size_t room_after) {
  if (block_memes == 0) block_memes = 1;
  const size_t blocks = (memes.size() + block_memes - 1) / block_memes;
  out.reserve(out.size() + columns_size(memes) + blocks * 1024 + room_after);
  out += column_blocks_head(media_dir_text);
  for (size_t at = 0; at < memes.size(); at += block_memes) {
    out += block_start(at == 0);
    write_columns(out, memes.subspan(at, std::min(block_memes, memes.size() - at)), media_dir_text);
  }
  out += kColumnBlocksEnd;
}

}  // namespace quip
