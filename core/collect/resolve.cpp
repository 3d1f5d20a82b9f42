/*
 * Resolves link text to media addresses and downloads one address to disk. Resolving parses the
 * text, normalises the host and tries the site rules in order; a rule that returns an empty
 * optional lets the next one try, while one that returns an error ends the search. The general
 * page rule comes last because it accepts any host. Downloading is a separate step that streams
 * into a temporary file and removes that file on failure, so a caller owns a file only when it
 * gets a result.
 */
#include "collect/resolve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <re2/re2.h>

#include "collect/json_walk.h"
#include "collect/link.h"
#include "collect/page_meta.h"
#include "collect/sites.h"
#include "net/base_addresses.h"
#include "net/status_text.h"
#include "util/files.h"
#include "util/posix_file.h"
#include "util/text.h"

namespace quip::collect {
namespace {

using Found = quip::Result<std::vector<FoundMedia>>;

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

Found page_rule(const net::Url& link, std::string_view host) {
  auto client = build_page_client();
  net::Request req{link.href()};
  if (host == kKlipyDomain || (host.size() > kKlipyDomain.size() && host.ends_with(kKlipyDomain) &&
                               host[host.size() - kKlipyDomain.size() - 1] == '.') ||
      host == kKlipySecondDomain)
    req.headers.emplace_back("User-Agent", std::string(kKlipyUserAgent));

  std::string body;
  bool is_page = false;
  std::string type;
  std::string final_url = link.href();
  // The first callback decides from the headers whether the body is wanted, and the second
  // collects it. Both write to the locals above, which are read once the stream has ended.
  auto got = client.stream(
      req,
      [&](const net::ResponseHead& head) {
        type = content_type_of(head);
        final_url = head.final_url;
        // For a refusal or a direct media file the headers are enough, so the body is not read.
        if (head.status == 403) return false;
        if (type.starts_with("image/") || type.starts_with("video/")) return false;
        is_page = type.find("html") != std::string::npos;
        if (is_page && head.content_length && *head.content_length > net::kPageBodyLimit) return false;
        return is_page;
      },
      [&](std::string_view chunk) {
        if (body.size() + chunk.size() > net::kPageBodyLimit) {
          // Meta tags stand in the head of a page: a page past the cap is read up to it.
          body.append(chunk.substr(0, net::kPageBodyLimit - body.size()));
          return false;
        }
        body.append(chunk);
        return true;
      });
  // A page stopped at the size cap is an expected end, and the part already collected is still
  // searched. Any other failure, including a stop before the answer was known to be a page, is
  // reported.
  if (!got.ok() && !(got.failure.kind == net::FailKind::Stopped && is_page))
    return quip::error(fetch_error_message(got.failure.text));
  if (got.ok()) {
    const auto& head = *got.value;
    if (head.status == 403) return quip::error(kSiteRefused);
    if (type.starts_with("image/") || type.starts_with("video/"))
      return std::vector<FoundMedia>{FoundMedia{head.final_url, std::nullopt}};
  }
  if (!is_page) return quip::error("That link is " + type + ", not a meme.");
  auto page_url = net::parse_url(final_url);
  // The address after redirects is preferred as the page's own; the link as given stands in when
  // that one can't be parsed.
  if (!page_url) page_url = link;
  auto found = collect_page(to_valid_utf8(body), *page_url);
  if (!found) return quip::error(kPageWithoutMedia);
  return *found;
}

}  // namespace

std::string normalised_host(const net::Url& link) {
  std::string host = link.host_text();
  for (;;) {
    if (host.size() >= 4 && (host[0] == 'w' || host[0] == 'W') && (host[1] == 'w' || host[1] == 'W') &&
        (host[2] == 'w' || host[2] == 'W') && host[3] == '.')
      host.erase(0, 4);
    else
      break;
  }
  return to_lower(host);
}

std::optional<std::string> split_dash_parts(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dash = text->find('-', start);
    if (dash == std::string::npos) {
      parts.push_back(text->substr(start));
      break;
    }
    parts.push_back(text->substr(start, dash - start));
    start = dash + 1;
  }
  std::string out;
  // The last part is left out: in a Giphy page name it is the id, not a word of the title.
  // "funny-cat-abc123" gives "funny cat".
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

Found x_media_from_answer(const json& answer) {
  std::optional<std::string> title;
  if (auto text = string_at(path(&answer, {"tweet", "text"}))) {
    std::string t = trim(text->substr(0, text->find("https://")));
    t = first_chars(t, 80);
    if (!t.empty()) title = t;
  }
  std::vector<FoundMedia> out;
  if (const json* all = path(&answer, {"tweet", "media", "all"}); all && all->is_array()) {
    for (const auto& item : *all) {
      auto url = string_at(member(&item, "url"));
      if (!url) continue;
      auto type = string_at(member(&item, "type"));
      // Asks for the original size of a photo, unless the address already names a size. An item
      // without a type compares unequal to "photo" and keeps its address as it is.
      if (type == "photo" && url->find(kXMediaHost) != std::string::npos && url->find("name=") == std::string::npos)
        *url += "?name=orig";
      out.push_back(FoundMedia{*url, title});
    }
  }
  if (out.empty()) return quip::error(kXNoMedia);
  return out;
}

// The id is the digits after "/status/" or "/statuses/"; what follows them in the path is ignored.
// Once an id is found the link counts as handled, so a failed request or an unreadable answer is
// returned as an error instead of being passed to the next rule.
RuleOutcome fetch_x_post(const net::Url& link) {
  static const RE2 status_re(R"(/status(?:es)?/(\d+))");
  std::string p = link.pathname();
  std::string id;
  if (!RE2::PartialMatch(p, status_re, &id)) return std::nullopt;
  auto client = build_page_client();
  auto got = client.fetch(net::Request{net::x_api_base() + "/status/" + id});
  if (!got.ok()) return Found(quip::error(fetch_error_message(got.failure.text)));
  long status = got.value->head.status;
  if (status < 200 || status > 299)
    return Found(quip::error("Couldn't read that post (X said " + net::status_text(status) + ")."));
  json answer = json::parse(got.value->body, nullptr, false);
  if (answer.is_discarded()) return Found(quip::error(fetch_error_message("the answer is not valid JSON")));
  return x_media_from_answer(answer);
}

Found resolve_media_links(std::string_view link_text) {
  auto link = parse_link(link_text);
  if (!link) return quip::error(kNotALink);
  std::string host = normalised_host(*link);
  std::string p = link->pathname();

  if (auto reddit = collect_reddit_link(*link, host)) return std::move(*reddit);

  for (auto x : kXHosts) {
    if (host == x) {
      if (auto post = fetch_x_post(*link)) return std::move(*post);
      // An X link that names no post leaves the loop and can still be read by the page rule.
      break;
    }
  }
  if (host == kImgurImageHost && p.ends_with(".gifv")) {
    std::string url = link->href();
    replace_all(url, ".gifv", ".mp4");
    return std::vector<FoundMedia>{FoundMedia{url, std::nullopt}};
  }
  // Builds the media address from the page's name without a request. "/gifs/funny-cat-abc123/"
  // loses its trailing slash, the name becomes "funny-cat-abc123", the id "abc123" and the title
  // "funny cat". A name without a dash is the id as a whole.
  if (host_is_or_under(host, kGiphyDomain) && p.starts_with("/gifs/")) {
    std::string trimmed = p;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    std::string name = trimmed.substr(trimmed.rfind('/') + 1);
    size_t dash = name.rfind('-');
    std::string id = dash == std::string::npos ? name : name.substr(dash + 1);
    return std::vector<FoundMedia>{
        FoundMedia{net::giphy_media_base() + "/media/" + id + "/giphy.gif", split_dash_parts(name)}};
  }
  return page_rule(*link, host);
}

quip::Result<DownloadedMedia> download_media(std::string_view url_text, const std::filesystem::path& folder) {
  auto url = net::parse_url(url_text);
  if (!url) return quip::error(fetch_error_message("the address isn't a valid URL"));
  if (url->scheme != "http" && url->scheme != "https")
    return quip::error(fetch_error_message("only http and https addresses are fetched"));

  net::Request req{url->href()};
  // The search covers the whole address, so hosts such as "i.redd.it" match the short domain as
  // well.
  if (url_text.find(kRedditShortDomain) != std::string_view::npos || url_text.find("reddit") != std::string_view::npos)
    req.headers.emplace_back("User-Agent", std::string(kRedditUserAgent));

  // The download lands in the work folder: the same checked creation as every writer there.
  if (auto made = ensure_work_dir(folder); !made.ok()) return std::move(made).take_error();
  std::error_code ec;
  std::filesystem::path temp = unique_temp_path(folder / "download", ".part");
  UniqueFd fd;
  std::optional<std::string> write_failure;
  std::optional<std::string> early;
  uint64_t received = 0;
  auto client = build_page_client();
  auto got = client.stream(
      req,
      [&](const net::ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          early = "The file wasn't there (" + net::status_text(head.status) + ").";
          return false;
        }
        if (head.content_length && *head.content_length > kMediaSizeLimit) {
          early = kTooLarge;
          return false;
        }
        // The file is created only after the status and the declared length have passed, so a
        // refused answer creates none. O_EXCL makes the open fail if the name already exists, and
        // mode 0600 keeps the file to its owner.
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
          write_failure = os_error_text(errno);
          return false;
        }
        return true;
      },
      [&](std::string_view chunk) {
        // The declared length may be absent or wrong, so the bytes that really arrive are counted
        // too. The check comes before the write, which keeps the file within the limit.
        if (received + chunk.size() > kMediaSizeLimit) {
          early = kTooLarge;
          return false;
        }
        if (auto written = write_all(fd.get(), chunk); !written.ok()) {
          write_failure = written.error();
          return false;
        }
        received += chunk.size();
        return true;
      });
  // Closes the file before removing it, and ignores a failed removal so that the first error is
  // the one reported.
  auto fail = [&](std::string text) -> quip::Result<DownloadedMedia> {
    fd.reset();
    std::filesystem::remove(temp, ec);
    return quip::error(std::move(text));
  };
  // The callbacks' own reasons are looked at before the stream's result, since a callback that
  // stops the stream knows why and the stream's error would be less exact.
  if (early) return fail(*early);
  if (write_failure) return fail(*write_failure);
  if (!got.ok()) return fail(fetch_error_message(got.failure.text));
  if (!fd) {  // an empty body
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) return fail(os_error_text(errno));
  }
  // Closing can report a write error that came late, so the file counts as complete only after
  // this succeeds.
  if (auto closed = fd.close(); !closed.ok()) return fail(closed.error());
  return DownloadedMedia{temp, got.value->final_url, received};
}

}  // namespace quip::collect
