// What the page's file choosers start from: the folder they open in and the filters they
// offer. GTK leaves a chooser in the program's working folder (or "Recent", where a typed
// relative name means nothing) unless told otherwise, and its patterns match case-sensitively
// on Linux, which would hide a camera's IMG_0001.JPG from a filter for "jpg".
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "util/json.h"

namespace quip::shell {

// The folder of an absolute default path when that folder exists, else `pictures` when it names
// an existing folder, else `home`.
std::string chooser_start_folder(const std::string& default_path, const char* pictures, const std::string& home);

// "*." and the extension with each letter matching either case: "jpg" gives "*.[jJ][pP][gG]".
std::string extension_glob(const std::string& extension);

// One filter of a dialog call's `filters` ({name, extensions: [...]}), floating as GTK makes it;
// null for an entry that is not an object. Extensions that are not text are passed over.
GtkFileFilter* make_chooser_filter(const nlohmann::json& entry);

// Adds the filters of a dialog call's `filters` ([{name, extensions: [...]}]) to the chooser;
// entries that are not objects are passed over.
void add_chooser_filters(GtkFileChooser* chooser, const nlohmann::json& args);

}  // namespace quip::shell
