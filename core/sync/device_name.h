// A plain name for this computer, shown by the front end when it lists the user's devices.
#pragma once

#include <string>

namespace quip::sync {

// COMPUTERNAME when set and valid UTF-8 (an empty value counts as set), else HOSTNAME on the
// same terms, else the host name from gethostname() when it is non-empty valid UTF-8, else
// "Computer". Never fails; the value is not trimmed.
std::string device_name();

}  // namespace quip::sync
