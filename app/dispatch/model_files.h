// Where the on-demand models and tools live.
#pragma once

#include <filesystem>

#include "dispatch/app_handle.h"
#include "util/result.h"

namespace quip::app {

// The application's data folder joined with "models"; the platform's error text when the data
// folder cannot be named. Creates nothing.
quip::Result<std::filesystem::path> models_dir(AppHandle& app);

}  // namespace quip::app
