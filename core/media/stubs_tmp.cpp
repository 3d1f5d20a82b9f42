// Temporary bodies so that dependants can link while the real ones land.
#include "media/ingest.h"
#include "media/media_path.h"
#include "media/probe.h"
#include "media/remove.h"
#include "media/sniff.h"
#include "media/title.h"
#include "media/work_files.h"

namespace quip {
bool is_safe_ext(std::string_view) { return false; }
bool is_meme_kind(std::string_view) { return false; }
// nullopt is also the answer for unknown content, so write_render_output ends with its
// unrecognised message before it hashes or writes.
std::optional<MediaInfo> sniff_media(std::string_view) { return std::nullopt; }
std::optional<ImageSize> probe_image_size(std::string_view) { return std::nullopt; }
// An error, never an empty Meme, so a caller that tests ok() takes its failure path.
Result<Meme> ingest_media(Db&, const std::filesystem::path&, std::string_view, const IngestOptions&) { return error("Not available yet."); }
Result<Meme> ingest_media_file(Db&, const std::filesystem::path&, const std::filesystem::path&, const IngestOptions&) { return error("Not available yet."); }
// title.cpp gives the same empty string for a name that makes no title.
std::string title_from_name(std::string_view) { return {}; }
Result<std::filesystem::path> export_named_copy(const std::filesystem::path&, const Meme&) { return error("Not available yet."); }
Result<std::filesystem::path> write_render_output(const std::filesystem::path&, std::string_view, std::string_view) { return error("Not available yet."); }
void remove_media_files(const std::filesystem::path&, const std::filesystem::path&, std::string_view, std::string_view) {}
void remove_media_files(const AppState&, std::string_view, std::string_view) {}
Status remove_path_file(const std::filesystem::path&) { return error("Not available yet."); }
}  // namespace quip
