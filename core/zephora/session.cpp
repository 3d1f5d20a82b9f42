// The sign-in record behind its lock. A dropped record has its texts wiped first, so the
// session cookie does not linger in freed memory.
#include "zephora/session.h"

namespace quip::zephora {
namespace {

void wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

void drop(std::optional<SignIn>& record) {
  if (!record) return;
  wipe(record->server);
  wipe(record->cookie);
  record.reset();
}

}  // namespace

ZephoraSession::~ZephoraSession() { drop(record_); }

void ZephoraSession::replace(SignIn sign_in) {
  std::optional<SignIn> old;
  {
    std::lock_guard lock(mu_);
    old = std::move(record_);
    record_ = std::move(sign_in);
  }
  drop(old);
}

void ZephoraSession::clear() {
  std::optional<SignIn> old;
  {
    std::lock_guard lock(mu_);
    old = std::move(record_);
    record_.reset();
  }
  drop(old);
}

std::optional<SignIn> ZephoraSession::copy() const {
  std::lock_guard lock(mu_);
  return record_;
}

bool ZephoraSession::signed_in() const {
  std::lock_guard lock(mu_);
  return record_.has_value();
}

}  // namespace quip::zephora
