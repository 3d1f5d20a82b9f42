// Clipboard targets of a file, a picture and text.
#include "handoff/clipboard_content.h"

#include "image/image.h"
#include "util/ascii.h"

namespace quip::app {

// Builds the representations that the clipboard offers for a file or a text, with the file's own
// targets ahead of the pictures made from it. The whole list is ready before the single call that
// hands it to the platform.
std::string file_uri(const std::filesystem::path& file) { return "file://" + percent_encoded_path(file.native()); }

std::vector<ClipboardTarget> file_targets(const std::filesystem::path& file,
                                          std::optional<std::string_view> picture) {
  std::string uri = file_uri(file);
  std::vector<ClipboardTarget> out;
  out.push_back({"text/uri-list", uri + "\r\n"});
  // The operation stands on the first line and the URI follows with no line end, unlike the
  // CRLF-terminated list above.
  out.push_back({"x-special/gnome-copied-files", "copy\n" + uri});
  if (picture) {
    auto decoded = image::decode_still(*picture);
    if (decoded.ok()) {
      auto png = image::encode_png(*decoded);
      // A failed PNG encoding drops this target alone; the BMP is still offered.
      if (png.ok()) out.push_back({"image/png", std::move(png).value()});
      out.push_back({"image/bmp", image::encode_bmp(*decoded)});
    }
  }
  return out;
}

std::vector<ClipboardTarget> text_targets(std::string_view text) {
  std::string t(text);
  return {{"UTF8_STRING", t}, {"text/plain;charset=utf-8", t}, {"text/plain", t}};
}

quip::Status write_clipboard_files(Platform& platform, const std::filesystem::path& file,
                                   std::optional<std::string_view> picture) {
  return platform.set_clipboard(file_targets(file, picture));
}

}  // namespace quip::app
