// The scripts that hand a page the answer to an ask it made through the shell's channel (its
// bootstrap): window.__quipstackBootstrap({"id":N,"answer":...}) or ({"id":N,"error":"..."}).
// The call's one argument is JSON, a form the page's engine parses as fast as JSON.parse, and
// the whole answer travels as one message to the web process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quip::shell {

// The answer `answer_json` (JSON text) to the ask `id`, the same value written in ASCII (see the
// source); an answer that is not valid UTF-8 (the web view would run nothing, and the page wait
// for ever) becomes a failure.
std::string pushed_answer_script(int64_t id, std::string_view answer_json);

// The ask `id` failed with `message`.
std::string pushed_failure_script(int64_t id, std::string_view message);

}  // namespace quip::shell
