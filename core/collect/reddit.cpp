/*
 * Turns a Reddit address into media addresses with a title. Post links go straight to the post
 * reader, while share links are first followed to the post they lead to; an empty optional hands
 * the link back to the caller's other rules. The post reader rewrites the address to its JSON
 * form, checks the answer and passes the parsed document to the picker. The picker tries video,
 * gallery, direct link and preview in turn and stops at the first that yields something.
 */
#include "collect/reddit.h"

#include "collect/json_walk.h"
#include "collect/link.h"
#include "collect/sites.h"

namespace quip::collect {
namespace {

// The search resumes after the inserted text, so each match is replaced once: "&amp;amp;" becomes
// "&amp;", not "&". `from` must not be empty, because an empty needle matches at every position
// and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::vector<FoundMedia> one(std::string url, const std::optional<std::string>& title) {
  return {FoundMedia{std::move(url), title}};
}

}  // namespace

net::Url reddit_json_url(const net::Url& post) {
  net::Url u = post;
  u.query.reset();
  u.fragment.reset();
  while (!u.path.empty() && u.path.back().empty()) u.path.pop_back();
  // Keeps back() on the next step valid for a bare host, whose path has no segments left.
  if (u.path.empty()) u.path.push_back("");
  u.path.back() += ".json";
  u.host = std::string(kRedditWebHost);
  return u;
}

quip::Result<std::vector<FoundMedia>> reddit_media_from_listing(const json& listing) {
  const json* post = path(first(path(first(&listing), {"data", "children"})), {"data"});
  // For a crosspost the media and the title both come from the first parent post, not from the
  // post that was linked.
  if (const json* cross = first(member(post, "crosspost_parent_list"))) post = cross;
  std::optional<std::string> title = string_at(member(post, "title"));

  // 1. Video.
  auto fallback = string_at(path(post, {"secure_media", "reddit_video", "fallback_url"}));
  if (!fallback) fallback = string_at(path(post, {"media", "reddit_video", "fallback_url"}));
  if (fallback) {
    // Cuts the query; without a '?' find gives npos and the whole address is kept.
    std::string url = fallback->substr(0, fallback->find('?'));
    return one(url, title);
  }
  // 2. Gallery.
  if (const json* items = path(post, {"gallery_data", "items"}); items && items->is_array()) {
    // The items give the gallery's order, and this map gives the addresses under each item's id.
    const json* metadata = member(post, "media_metadata");
    std::vector<FoundMedia> out;
    for (const auto& item : *items) {
      auto id = string_at(member(&item, "media_id"));
      if (!id) continue;
      const json* s = member(member(metadata, *id), "s");
      auto url = string_at(member(s, "gif"));
      if (!url) url = string_at(member(s, "u"));
      if (!url) url = string_at(member(s, "mp4"));
      if (!url) continue;
      replace_all(*url, "&amp;", "&");
      out.push_back(FoundMedia{*url, title});
    }
    // A gallery in which no item had an address falls through to the later sources.
    if (!out.empty()) return out;
  }
  // 3. Direct link.
  auto direct = string_at(member(post, "url_overridden_by_dest"));
  if (!direct) direct = string_at(member(post, "url"));
  std::string link = direct.value_or("");
  if (link.find(kRedditImageHost) != std::string::npos || link.find(kImgurImageHost) != std::string::npos ||
      is_direct_media_url(link)) {
    // A ".gifv" address is changed to the ".mp4" beside it, so "a.gifv" becomes "a.mp4".
    replace_all(link, ".gifv", ".mp4");
    return one(link, title);
  }
  // 4. Preview.
  const json* image = first(path(post, {"preview", "images"}));
  auto preview = string_at(path(image, {"variants", "mp4", "source", "url"}));
  if (!preview) preview = string_at(path(image, {"variants", "gif", "source", "url"}));
  if (!preview) preview = string_at(path(image, {"source", "url"}));
  if (preview) {
    replace_all(*preview, "&amp;", "&");
    return one(*preview, title);
  }
  return quip::error(kRedditNoMedia);
}

quip::Result<std::vector<FoundMedia>> collect_reddit_post(const net::Url& post) {
  auto client = build_page_client();
  net::Request req{reddit_json_url(post).href()};
  req.headers.emplace_back("User-Agent", std::string(kRedditUserAgent));
  auto got = client.fetch(req);
  if (!got.ok()) {
    if (got.failure.kind == net::FailKind::TooLarge) return quip::error(kRedditRefusal);
    return quip::error(fetch_error_message(got.failure.text));
  }
  const auto& res = *got.value;
  if (res.head.status < 200 || res.head.status > 299) return quip::error(kRedditRefusal);
  // A success status with another content type, such as an HTML page, counts as a refusal too.
  if (content_type_of(res.head).find("json") == std::string::npos) return quip::error(kRedditRefusal);
  json listing = json::parse(res.body, nullptr, false);
  if (listing.is_discarded()) return quip::error(kRedditRefusal);
  return reddit_media_from_listing(listing);
}

RuleOutcome collect_reddit_link(const net::Url& link, std::string_view host) {
  std::string p = link.pathname();
  bool on_reddit = host_is_or_under(host, kRedditDomain);
  if (on_reddit && p.find("/comments/") != std::string::npos) return collect_reddit_post(link);
  bool share = host == kRedditShortDomain ||
               (on_reddit && p.starts_with("/r/") && p.find("/s/") != std::string::npos);
  if (!share) return std::nullopt;

  auto client = build_page_client();
  net::Request req{link.href()};
  req.headers.emplace_back("User-Agent", std::string(kRedditUserAgent));
  auto got = client.head_only(req);
  if (!got.ok()) return quip::Result<std::vector<FoundMedia>>(quip::error(fetch_error_message(got.failure.text)));
  auto final_url = net::parse_url(got.value->final_url);
  // Only a share link that ended on a post is handled here; any other target is left to the
  // caller's next rule.
  if (final_url && final_url->pathname().find("/comments/") != std::string::npos)
    return collect_reddit_post(*final_url);
  return std::nullopt;
}

}  // namespace quip::collect
