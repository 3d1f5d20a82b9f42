// Saving a link handed over by the browser (a quipstack:// save link): the media at the link
// is collected, falling back to the page it was found on; the stored memes then carry the page
// as their source and, when they have no title of their own, the page's title.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/app_handle.h"
#include "store/records.h"
#include "util/result.h"

namespace quip::app {

struct LinkToSave {
  std::string url;
  std::optional<std::string> page;   // the page the link was found on
  std::optional<std::string> title;  // that page's title
};

// How the media at one link becomes stored memes: collect_link without a binder, or a stand-in.
using LinkCollector = std::function<quip::Result<std::vector<quip::Meme>>(AppHandle&, std::string_view link)>;

// The stored memes as they now read, or the sentence to show: the page's failure when both the
// link and the page failed. Recording the page and title on the stored memes is done where it
// can be; a meme it fails on keeps its own source and title, and the save still succeeds.
// Blocks on the network: call it from a task.
quip::Result<std::vector<quip::Meme>> save_link(AppHandle& app, const LinkToSave& link,
                                                const LinkCollector& collect);
quip::Result<std::vector<quip::Meme>> save_link(AppHandle& app, const LinkToSave& link);

}  // namespace quip::app
