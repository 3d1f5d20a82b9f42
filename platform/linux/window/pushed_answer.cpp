#include "linux/window/pushed_answer.h"

#include <nlohmann/json.hpp>

#include "util/text.h"

namespace quip::shell {

namespace {

constexpr std::string_view kCall = "window.__quipstackBootstrap(";

}  // namespace

std::string pushed_answer_script(int64_t id, std::string_view answer_json) {
  if (!quip::is_valid_utf8(answer_json)) return pushed_failure_script(id, "The library's answer could not be sent to the window.");
  std::string s;
  s.reserve(answer_json.size() + 64);
  s += kCall;
  s += "{\"id\":" + std::to_string(id) + ",\"answer\":";
  s += answer_json;
  s += "})";
  return s;
}

std::string pushed_failure_script(int64_t id, std::string_view message) {
  const nlohmann::json m = {{"id", id}, {"error", std::string(message)}};
  return std::string(kCall) + m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace quip::shell
