// The managed state of the core: the library's folders and the one database connection,
// built once at start-up and shared by every command, task and the seeing thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/db.h"
#include "store/token_vault.h"

namespace quip {

// The two registered global shortcuts (filled by the shell; empty at start-up).
struct RegisteredShortcuts {
  std::optional<std::string> picker;
  std::optional<std::string> save;
};

struct AppState {
  std::filesystem::path media_dir;            // <library>/media: base of every media_path
  std::filesystem::path thumbs_dir;           // <library>/thumbs
  std::filesystem::path work_dir;             // per-user temporary work folder (not created)
  std::filesystem::path library_dir;          // the library folder in use
  std::filesystem::path default_library_dir;  // the application data folder
  std::shared_ptr<Db> db;                     // the one connection; lock it for every use
  std::shared_ptr<TokenVault> tokens = std::make_shared<TokenVault>();  // seals identity.token
  struct Shortcuts {
    std::mutex mutex;
    RegisteredShortcuts value;
  };
  std::shared_ptr<Shortcuts> shortcuts = std::make_shared<Shortcuts>();
};

}  // namespace quip
