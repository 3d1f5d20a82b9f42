/*
 * Turns the clipboard into stored memes by trying its formats in a fixed order and stopping at the
 * first that yields something. The reader fills a Content value, and its kind then picks the
 * branch: files and pictures are stored directly, while text must parse as a link and is passed on
 * to collect_link. The quick save runs the same ingest in a spawned task without a binder. It
 * turns the result into a notification and, on success, an event for the main window.
 */
#include "commands/collect/clipboard_ingest.h"

#include "collect/link.h"
#include "commands/collect/collect_link.h"
#include "dispatch/library_changed.h"
#include "image/bmp.h"
#include "image/image.h"
#include "media/ingest.h"
#include "media/title.h"
#include "net/url.h"
#include "platform/platform.h"
#include "store/app_state.h"
#include "util/files.h"
#include "util/text.h"

namespace quip::app {
namespace {

// The kind tells which field counts: files for Files, bytes for Picture and Text. It stays Empty
// when no format could be read.
struct Content {
  enum Kind { Empty, Files, Picture, Text } kind = Empty;
  std::vector<std::string> files;
  std::string bytes;  // PNG bytes or UTF-8 text
};

const std::vector<std::string> kFileTargets = {"text/uri-list", "x-special/gnome-copied-files"};
const std::vector<std::string> kPngTargets = {"image/png"};
const std::vector<std::string> kBitmapTargets = {"image/bmp", "image/x-bmp", "image/x-MS-bmp"};
const std::vector<std::string> kTextTargets = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                               "text/plain"};

quip::Result<Content> read_clipboard_content(Platform& platform) {
  Content c;
  QUIP_TRY(auto files, platform.read_clipboard(kFileTargets));
  // A list without a single local file, such as one holding only https entries, does not end the
  // read: c.files is still empty and the picture formats get their turn.
  if (files) {
    c.files = file_paths_from_uri_list(files->bytes);
    if (!c.files.empty()) {
      c.kind = Content::Files;
      return c;
    }
  }
  // An error from the file or PNG read ends the ingest with that error, unlike the bitmap and text
  // reads below, whose errors are passed over.
  QUIP_TRY(auto png, platform.read_clipboard(kPngTargets));
  if (png) {
    c.kind = Content::Picture;
    c.bytes = std::move(png->bytes);
    return c;
  }
  // A bitmap that cannot be read counts as no picture: the read goes on to the text.
  auto bmp = platform.read_clipboard(kBitmapTargets);
  if (bmp.ok() && *bmp) {
    if (auto decoded = image::decode_bmp((*bmp)->bytes); decoded.ok()) {
      if (auto encoded = image::encode_png(*decoded); encoded.ok()) {
        c.kind = Content::Picture;
        c.bytes = std::move(*encoded);
        return c;
      }
    }
  }
  // A failed text read leaves the kind Empty, so the caller answers with kClipboardEmpty.
  auto text = platform.read_clipboard(kTextTargets);
  if (text.ok() && *text) {
    std::string t = quip::to_valid_utf8((*text)->bytes);
    // Text is kept up to its first NUL, so "abc\0def" becomes "abc" and a trailing terminator
    // never reaches the link parser.
    if (size_t nul = t.find('\0'); nul != std::string::npos) t.resize(nul);
    c.kind = Content::Text;
    c.bytes = std::move(t);
  }
  return c;
}

}  // namespace

std::vector<std::string> file_paths_from_uri_list(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    // CR and LF each end a line, so CRLF leaves an empty line between two entries, which the check
    // below drops. A last line without a line break runs to the end of the list and finishes the
    // loop.
    size_t end = list.find_first_of("\r\n", start);
    std::string_view line = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? list.size() : end + 1;
    if (line.empty() || line[0] == '#' || line == "copy" || line == "cut") continue;
    auto url = net::parse_url(line);
    if (!url || url->scheme != "file") continue;
    // Only local files: a host other than empty or "localhost" names another machine.
    if (url->host && !url->host->empty() && *url->host != "localhost") continue;
    // Decoding can turn %00 into a NUL, which would cut the path short in system calls, so such an
    // entry is dropped.
    std::string path = net::percent_decode(url->pathname());
    if (!path.empty() && path.find('\0') == std::string::npos) out.push_back(path);
  }
  return out;
}

// The state is looked up before the clipboard is read, so a missing state fails without touching
// the clipboard.
quip::Result<std::vector<quip::Meme>> ingest_from_clipboard(AppHandle& app, const std::optional<std::string>& binder) {
  auto state = app.find_state<quip::AppState>();
  if (!state) return quip::error(AppHandle::missing_state_text("ingest_clipboard"));
  QUIP_TRY(Content content, read_clipboard_content(app.platform()));

  switch (content.kind) {
    case Content::Files: {
      std::vector<quip::IngestFile> batch;
      for (const auto& path : content.files) {
        // With an error_code the check reports failure as false instead of throwing, so one bad
        // path cannot end the whole batch. Folders are skipped here too.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;  // unreadable: skipped silently
        quip::IngestFile one{path, {}};
        one.options.title = quip::title_from_name(quip::to_valid_utf8(path));
        one.options.binder = binder;
        batch.push_back(std::move(one));
      }
      // One commit for all the files; a file that fails is left out, as before.
      std::vector<quip::Meme> stored;
      for (auto& meme : quip::ingest_media_files(*state->db, state->media_dir, batch))
        if (meme.ok()) stored.push_back(std::move(meme).value());
      // Sent before the check for an empty result, so it goes out even when no file was stored.
      announce_library_changed(app);
      // Reached both when no path was a regular file and when every file failed to ingest.
      if (stored.empty()) return quip::error(kNoMediaFiles);
      return stored;
    }
    case Content::Picture: {
      quip::IngestOptions options;
      options.binder = binder;
      QUIP_TRY(auto meme, quip::ingest_media(*state->db, state->media_dir, content.bytes, options));
      // A failed ingest has already returned above, so a picture is announced only once it is
      // stored.
      announce_library_changed(app);
      return std::vector<quip::Meme>{std::move(meme)};
    }
    case Content::Text: {
      // The parse serves only as a test; collect_link gets the trimmed text and announces the
      // library change itself.
      if (!collect::parse_link(content.bytes)) return quip::error(kClipboardTextNotLink);
      return collect_link(app, quip::trim(content.bytes), binder);
    }
    case Content::Empty:
      break;
  }
  return quip::error(kClipboardEmpty);
}

// Three memes give "Saved 3 memes", and one untitled GIF gives "Saved a GIF". A title, when there
// is one, takes precedence over the kind.
std::string quick_save_body(const std::vector<quip::Meme>& memes) {
  if (memes.size() != 1) return "Saved " + std::to_string(memes.size()) + " memes";
  const auto& m = memes.front();
  if (!m.title.empty()) return "Saved \u201C" + m.title + "\u201D";
  const char* word = "picture";
  switch (m.file.kind.value()) {
    case quip::MemeKind::Sticker: word = "sticker"; break;
    case quip::MemeKind::Video: word = "video"; break;
    case quip::MemeKind::Gif: word = "GIF"; break;
    case quip::MemeKind::Image:
    case quip::MemeKind::Other: break;
  }
  return std::string("Saved a ") + word;
}

// No caller waits for this task, so a failure is shown as a notification carrying the ingest's own
// message.
void quick_save_task(AppHandle& app) {
  auto result = ingest_from_clipboard(app, std::nullopt);
  if (!result.ok()) {
    app.platform().notify("Quipstack couldn't save that", result.error());
    return;
  }
  app.platform().notify("Quipstack", quick_save_body(*result));
  (void)app.events().emit("collected", json::parse(quip::memes_to_json(*result).dump()), EventTarget::Main);
}

void spawn_quick_save(AppHandle& app) {
  // The task holds a plain pointer, which does not keep the handle alive: the AppHandle must
  // outlive the task.
  AppHandle* handle = &app;
  app.runtime().spawn([handle] { quick_save_task(*handle); });
}

}  // namespace quip::app
