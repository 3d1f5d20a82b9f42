// The verified download of a table's missing model files from the maker's service
// (service_base_url() + "/models/" + file name), one file at a time in table order. Each body
// streams through SHA-256 into "<name>.part" and only a file whose digest matches the table
// reaches its final name. Progress goes out through a ProgressThrottle (the first report at
// once, then at most one per 120 ms, and every report whose received count equals the total).
// One download per models folder at a time; a second is refused. A run that would fetch an
// entry whose digest is not known is refused before any request is sent.
#pragma once

#include <filesystem>

#include "models/model_tables.h"
#include "util/progress_throttle.h"
#include "util/result.h"

namespace quip::models {

inline constexpr const char* kModelsUserAgent = "QuipStack/0.1 (models)";
inline constexpr const char* kModelsBusy = "The on-device models are already downloading.";
// A selected entry whose digest is not known: the whole download is refused before any request.
inline constexpr const char* kModelsUnavailable = "The on-device models aren't available for this system yet.";

// Applies the progress rule to (received, total) and emits through the throttle.
void emit_download_progress(ProgressThrottle& throttle, uint64_t received, uint64_t total);

// Creates the folder, fetches every entry that is not present and answers success or one
// message. Nothing is retried; files finished before a failure stay.
quip::Status download_model_files(const std::filesystem::path& folder, const ModelTable& table,
                                  ProgressThrottle& throttle);

}  // namespace quip::models
