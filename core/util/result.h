// The one error vocabulary of the core: a value, or one sentence addressed to the user.
// Every fallible operation that can reach the front end returns Result<T>; the sentence is
// shown unchanged, so it must read as the system's own words.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quip {

struct Error {
  std::string message;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}              // NOLINT: implicit on purpose
  Result(Error e) : v_(std::move(e)) {}                   // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { assert(!ok()); return std::get<1>(v_).message; }
  Error take_error() && { assert(!ok()); return std::get<1>(std::move(v_)); }
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation with no value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace quip

// Propagates an error from an expression yielding Result<...>: QUIP_TRY(auto x, f());
#define QUIP_CONCAT_INNER(a, b) a##b
#define QUIP_CONCAT(a, b) QUIP_CONCAT_INNER(a, b)
#define QUIP_TRY(decl, expr) QUIP_TRY_IMPL(QUIP_CONCAT(quip_try_, __LINE__), decl, expr)
#define QUIP_TRY_IMPL(tmp, decl, expr)           \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
#define QUIP_CHECK(expr)                                      \
  do {                                                        \
    auto quip_check_ = (expr);                                \
    if (!quip_check_.ok()) return std::move(quip_check_).take_error(); \
  } while (0)
