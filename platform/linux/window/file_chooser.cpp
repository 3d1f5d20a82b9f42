// The page's file choosers: start folder and filters (see file_chooser.h).
#include "linux/window/file_chooser.h"

#include <filesystem>

namespace quip::shell {

// Picks the folder a chooser opens in and turns the JSON filters of a dialog call into GTK ones.
// add_chooser_filters hands each entry to make_chooser_filter, which gets its patterns from
// extension_glob; no state is kept between calls.
std::string chooser_start_folder(const std::string& default_path, const char* pictures, const std::string& home) {
  std::filesystem::path p(default_path);
  std::error_code ec;
  // The error_code overload answers false for a missing folder where the other would throw.
  // "/home/a/x.png" tests "/home/a"; an empty or relative path goes on to the next choice.
  if (p.is_absolute() && p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
    return p.parent_path().string();
  if (pictures && *pictures && std::filesystem::is_directory(pictures, ec)) return pictures;
  return home;
}

std::string extension_glob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    // Digits and bytes beyond ASCII are copied as they are: "mp4" gives "*.[mM][pP]4".
    if (g_ascii_isalpha(c)) {
      glob += '[';
      glob += g_ascii_tolower(c);
      glob += g_ascii_toupper(c);
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

GtkFileFilter* make_chooser_filter(const nlohmann::json& entry) {
  if (!entry.is_object()) return nullptr;
  GtkFileFilter* filter = gtk_file_filter_new();
  const bool named = entry.contains("name") && entry["name"].is_string();
  gtk_file_filter_set_name(filter, named ? entry["name"].get<std::string>().c_str() : "Files");
  if (entry.contains("extensions") && entry["extensions"].is_array()) {
    for (const auto& e : entry["extensions"]) {
      if (e.is_string() && !e.get<std::string>().empty()) gtk_file_filter_add_pattern(filter, extension_glob(e.get<std::string>()).c_str());
    }
  }
  return filter;
}

void add_chooser_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    // The chooser takes over the floating reference, so nothing is released here.
    if (GtkFileFilter* filter = make_chooser_filter(f)) gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace quip::shell
