// The label-boundary host comparison.
#include "collect/sites.h"

namespace quip::collect {

// "old.reddit.com" is under "reddit.com", but "notreddit.com" is not. The size test keeps the
// index in range.
bool host_is_or_under(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace quip::collect
