// HTTP status codes written for people: "404 Not Found", "<unknown status code>" for codes
// without a standard reason phrase.
#pragma once

#include <string>

namespace quip::net {

// "404 Not Found"; a code without a standard phrase gives "599 <unknown status code>".
std::string status_text(long code);

}  // namespace quip::net
