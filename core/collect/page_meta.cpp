// Meta tags are matched with RE2 (linear time over any page) in both attribute orders; the
// compiled patterns are kept per property name, since the set of names is small and fixed.
#include "collect/page_meta.h"

#include <re2/re2.h>

#include <map>
#include <memory>
#include <mutex>

#include "collect/link.h"
#include "util/ascii.h"
#include "util/text.h"

namespace quip::collect {
namespace {

// The two attribute orders for one name. Both capture the content value as group 1, so callers can
// treat their matches alike.
struct MetaPatterns {
  std::unique_ptr<RE2> property_first;
  std::unique_ptr<RE2> content_first;
};

// The reference stays valid after the lock is released, because map nodes do not move and entries
// are neither erased nor changed once added.
const MetaPatterns& patterns_for(std::string_view name) {
  static std::mutex mu;
  static std::map<std::string, MetaPatterns, std::less<>> cache;
  std::lock_guard lock(mu);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  // Quoted so that characters special to a pattern, such as a dot in a name, match literally.
  std::string quoted = RE2::QuoteMeta(re2::StringPiece(name.data(), name.size()));
  MetaPatterns p;
  p.property_first = std::make_unique<RE2>(
      R"((?is)<meta[^>]+(?:property|name)\s*=\s*["'])" + quoted +
      R"(["'][^>]*content\s*=\s*["']([^"']+)["'])");
  p.content_first = std::make_unique<RE2>(
      R"((?is)<meta[^>]+content\s*=\s*["']([^"']+)["'][^>]*(?:property|name)\s*=\s*["'])" + quoted + R"(["'])");
  if (!p.property_first->ok() || !p.content_first->ok()) std::abort();  // fixed patterns: a build fault
  return cache.emplace(std::string(name), std::move(p)).first->second;
}

// The first match's group 1.
std::optional<std::string_view> first_value(const RE2& re, std::string_view page) {
  // Group 0 is the whole match, group 1 the content value. The returned view points into the page,
  // so the page must outlive it.
  re2::StringPiece groups[2];
  if (!re.Match(re2::StringPiece(page.data(), page.size()), 0, page.size(), RE2::UNANCHORED, groups, 2))
    return std::nullopt;
  return std::string_view(groups[1].data(), groups[1].size());
}

// Every non-overlapping match's group 1.
std::vector<std::string_view> all_values(const RE2& re, std::string_view page) {
  std::vector<std::string_view> out;
  re2::StringPiece text(page.data(), page.size());
  size_t pos = 0;
  re2::StringPiece groups[2];
  while (pos <= page.size() && re.Match(text, pos, page.size(), RE2::UNANCHORED, groups, 2)) {
    out.emplace_back(groups[1].data(), groups[1].size());
    // The search resumes after the whole match, not after its value: a match at 10 of length 40
    // continues at 50. The fallback of one byte forward guarantees progress.
    size_t end = static_cast<size_t>(groups[0].data() - page.data()) + groups[0].size();
    pos = end > pos ? end : pos + 1;
  }
  return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Stepping over the inserted text keeps it from being scanned again, which also ends the loop
    // when `to` contains `from`.
    pos += to.size();
  }
}

}  // namespace

std::string unescape_html(std::string_view text) {
  std::string s(text);
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&#39;", "'");
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  // "&amp;lt;" ends as "&lt;" here; were this step first, it would end as "<".
  replace_all(s, "&amp;", "&");
  return s;
}

std::optional<std::string> meta_content(std::string_view page, const std::vector<std::string_view>& names) {
  // The order of names is the priority: an earlier name wins even if a later one stands higher on
  // the page. Within a name, a property-first tag beats a content-first one.
  for (auto name : names) {
    const auto& p = patterns_for(name);
    auto v = first_value(*p.property_first, page);
    if (!v) v = first_value(*p.content_first, page);
    if (v) return unescape_html(*v);
  }
  return std::nullopt;
}

std::vector<std::string> meta_contents_all(std::string_view page, std::string_view name) {
  const auto& p = patterns_for(name);
  auto a = all_values(*p.property_first, page);
  auto b = all_values(*p.content_first, page);
  std::vector<std::string_view> merged;
  merged.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // Each list is already in page order and its views point into the same page, so comparing
    // addresses merges them by position: values at 40 and 300 with one at 120 come out as 40, 120,
    // 300.
    if (j >= b.size() || (i < a.size() && a[i].data() <= b[j].data())) merged.push_back(a[i++]);
    else merged.push_back(b[j++]);
  }
  std::vector<std::string> out;
  // Decoding waits until after the merge, since decoded copies no longer carry a position in the
  // page.
  for (auto v : merged) out.push_back(unescape_html(v));
  return out;
}

std::optional<std::string> clean_page_title(std::string_view title) {
  static const std::string_view suffixes[] = {
      " \u2013 View & Share", " - View & Share", " - Discover & Share GIFs", " - Find & Share on GIPHY",
      " - GIPHY",            " | Tenor",        " - Imgur",                 " | Imgur",
      " - Reddit",           " : r/"};
  std::string t = trim(to_valid_utf8(title));
  while (t.starts_with("KLIPY: ")) t.erase(0, 7);
  // Looked for after a space, so a title that is only a suffix (trimmed above) is cut too.
  t.insert(t.begin(), ' ');
  // Everything from the suffix on is dropped, wherever it stands. "Dancing Cat GIF - GIPHY"
  // becomes " Dancing Cat GIF" here, which exposes the " GIF" tail for the next step and ends as
  // "Dancing Cat".
  for (auto suffix : suffixes) {
    size_t at = t.find(suffix);
    if (at != std::string::npos) t.resize(at);
  }
  while (t.ends_with(" GIF")) t.resize(t.size() - 4);
  // Removes the space put in front, without which the comparison with bare names would fail. Only
  // a whole title counts: "Tenor" is dropped, "Tenor sax" stays.
  t = trim(t);
  for (auto bare : {"imgur", "giphy", "tenor", "klipy"})
    if (ascii_iequals(t, bare)) return std::nullopt;
  t = first_chars(t, 80);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::vector<FoundMedia>> collect_page(std::string_view page, const net::Url& page_url) {
  std::optional<std::string> title;
  // A title that cleans down to nothing leaves the field empty but does not stop the media from
  // being found.
  if (auto raw = meta_content(page, {"og:title", "twitter:title"})) title = clean_page_title(*raw);

  std::optional<std::string> image;
  // A page may list a still picture before its GIF, so all og:image values are searched before the
  // plain fallback takes the first.
  for (auto& candidate : meta_contents_all(page, "og:image")) {
    if (is_gif_url(candidate)) {
      image = candidate;
      break;
    }
  }
  if (!image) image = meta_content(page, {"og:image:secure_url", "og:image", "twitter:image", "twitter:image:src"});

  std::optional<std::string> video =
      meta_content(page, {"og:video:secure_url", "og:video:url", "og:video", "twitter:player:stream"});
  // Video tags may name a player page instead of a file. ".mp4" is accepted anywhere, so
  // "/embed?file=a.mp4" stays while "/embed/12" is dropped and the picture can be used.
  if (video && !is_direct_media_url(*video) && video->find(".mp4") == std::string::npos) video.reset();

  std::optional<std::string> chosen;
  // A GIF wins over a video, and a video over a still picture.
  if (image && is_gif_url(*image)) chosen = image;
  else if (video) chosen = video;
  else chosen = image;
  if (!chosen) return std::nullopt;

  auto resolved = net::parse_url(*chosen, &page_url);
  // Only web addresses are ever fetched: a page may not point the reader at a local file.
  if (!resolved || (resolved->scheme != "http" && resolved->scheme != "https")) return std::nullopt;
  return std::vector<FoundMedia>{FoundMedia{resolved->href(), title}};
}

}  // namespace quip::collect
