// Studio project rows: a project's working document (`doc`), the copy last saved into the library
// (`saved_doc`) and its link to a meme. Documents are the front end's text; the store never reads
// them. The caller holds the connection's lock. The project list for the Studio home is
// load_project_summaries (meme_queries.h), beside the meme queries that check documents for
// digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"
#include "util/result.h"

namespace quip {

// The working document of the project; nullopt when there is no such project.
Result<std::optional<std::string>> load_project_doc(Db& db, std::string_view id);
// The document last saved into the library; nullopt when there is no such project or it was
// never saved.
Result<std::optional<std::string>> load_project_saved_doc(Db& db, std::string_view id);

struct ProjectSave {
  std::string id;
  std::string name;
  std::string doc;
  std::optional<std::string> thumb;    // absent keeps the stored thumbnail
  std::optional<std::string> meme_id;  // the linked meme; absent clears the link
  bool unsaved = false;                // true keeps saved_doc; false makes it this doc
};

// Inserts or updates the project in one statement, stamped `now_ms` (created_at only when new).
Status save_project(Db& db, const ProjectSave& project, int64_t now_ms);

// The most recently updated project linked to the meme.
struct ProjectLink {
  std::string id;
  std::string doc;
  bool unsaved = false;
  std::optional<std::string> saved_doc;
};
Result<std::optional<ProjectLink>> load_project_for_meme(Db& db, std::string_view meme_id);

// Deleting a project that does not exist is not an error.
Status delete_project(Db& db, std::string_view id);

}  // namespace quip
