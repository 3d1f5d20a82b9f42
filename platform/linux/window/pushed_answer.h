// The scripts that hand a page the answer to an ask it made through the shell's channel (its
// bootstrap): window.__quipstackBootstrap({"id":N,"answer":...}) or ({"id":N,"error":"..."}).
// The call's one argument is JSON, a form the page's engine parses as fast as JSON.parse.
//
// A large answer goes in pieces: the shell runs each script from the main loop, and handing the
// web view one script copies it there whole (a library of a million memes would hold the loop
// for as long as a hundred megabytes take to copy and send). Each piece is a string of the
// answer's text, ({"id":N,"part":"..."}) and at the end ({"id":N,"last":"..."}); the page reads
// them as they come (a whole library's blocks a line at a time) and parses the rest at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quip::shell {

// The answer `answer_json` (JSON text) to the ask `id`, the same value written in ASCII (see the
// source); an answer that is not valid UTF-8 (the web view would run nothing, and the page wait
// for ever) becomes a failure.
std::string pushed_answer_script(int64_t id, std::string_view answer_json);

// The answer as scripts of at most about `piece_bytes` of its text each, in order: the one
// script of pushed_answer_script when it fits in one piece, else the pieces (see above).
inline constexpr size_t kPushedPieceBytes = 1 << 20;
std::vector<std::string> pushed_answer_scripts(int64_t id, std::string_view answer_json,
                                               size_t piece_bytes = kPushedPieceBytes);

// The ask `id` failed with `message`.
std::string pushed_failure_script(int64_t id, std::string_view message);

}  // namespace quip::shell
