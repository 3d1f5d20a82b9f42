// Writing and removing the pointer file (see pointer_file.h).
#include "library/pointer_file.h"

#include <system_error>

#include "library/path_rules.h"
#include "store/library.h"
#include "util/files.h"
#include "util/text.h"

namespace quip::library {

namespace fs = std::filesystem;

// Keeps the pointer file in step with the chosen folder: the default folder is recorded by the
// file's absence, another by its JSON text. The default case returns before the UTF-8 check, so
// that check applies only to a path about to be written.
Status write_library_pointer(const fs::path& default_dir, const fs::path& folder) {
  const fs::path file = default_dir / kPointerFileName;
  if (paths_equal(folder, default_dir)) {
    std::error_code ec;
    fs::remove(file, ec);
    return ok_status();
  }
  if (!is_valid_utf8(folder.native())) return error(kInvalidUtf8Path);
  const std::string text = pointer_to_json(Pointer{folder.native()}).dump();
  return write_file_atomic(file, text);
}

}  // namespace quip::library
