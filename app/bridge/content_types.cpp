// Extension to content type (lower-cased extension; unknown: application/octet-stream).
#include "bridge/content_types.h"

#include <unordered_map>

namespace quip::app {

// Picks a content type from the file's name alone; the contents are never read. "Photo.JPG" gives
// ".JPG", then ".jpg", then image/jpeg.
std::string content_type_for(const std::filesystem::path& file) {
  // Built once, on the first call, and only read afterwards, so several threads can use it without
  // a lock.
  static const std::unordered_map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".map", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".avif", "image/avif"}, {".bmp", "image/bmp"}, {".ico", "image/x-icon"},
      {".tif", "image/tiff"}, {".tiff", "image/tiff"}, {".heic", "image/heic"},
      {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".webm", "video/webm"},
      {".mov", "video/quicktime"}, {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
      {".wasm", "application/wasm"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".txt", "text/plain; charset=utf-8"},
      {".onnx", "application/octet-stream"},
  };
  // Only the last extension counts, with its dot, so the table's keys need theirs. A name without
  // one, or a dot file such as ".png", yields an empty string and falls through to the default.
  std::string ext = file.extension().string();
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace quip::app
