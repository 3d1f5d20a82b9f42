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

// An answer pushed while it is still being written: each part of its text as "part" pieces at
// once, then the text after the last part, which ends it ("last"); an answer that came in no
// parts goes as pushed_answer_scripts has it. A part that cannot be sent fails the answer, and
// nothing of it is sent after a failure.
class PushedAnswerWriter {
 public:
  explicit PushedAnswerWriter(int64_t id, size_t piece_bytes = kPushedPieceBytes);
  std::vector<std::string> part(std::string_view text);
  std::vector<std::string> last(std::string_view text);
  std::vector<std::string> failure(std::string_view message);

 private:
  std::vector<std::string> pieces(std::string_view text, bool ends);

  int64_t id_;
  size_t piece_bytes_;
  bool parted_ = false;
  bool failed_ = false;
};

}  // namespace quip::shell
