// One running process per user. The first process holds an exclusive lock on a file in a
// private folder (mode 0700, owned by the user) and listens on a Unix socket beside it; a later
// start finds the lock taken, connects, hands over its argument list and working folder, and
// ends. Both ends check that the peer runs as the same user. A socket left by a process that
// died is replaced by the next first process (the lock, not the socket file, decides).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/posix_file.h"
#include "util/result.h"

namespace quip::shell {

struct HandOver {
  std::vector<std::string> args;  // the second process's whole command line, program first
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  // Takes the lock in `dir` (created 0700 when missing; refused when it is a symlink, not a
  // folder, or owned by someone else). Primary: listening. Secondary: nothing held.
  static Result<SingleInstance> acquire(const std::filesystem::path& dir);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&& other) noexcept;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Secondary only: sends the hand-over and waits for the running process to take it.
  Status hand_over(const HandOver& what) const;

  // Primary only: receives hand-overs on the GLib main loop and calls `on_second` with each.
  void listen(std::function<void(HandOver)> on_second);

  // Stops listening, removes the socket and releases the lock, so that a process started next
  // (a restart) becomes the first process.
  void close();

  // Reads one hand-over from an accepted connection; exposed for the accept handler.
  void serve_one_connection();

 private:
  SingleInstance() = default;
  Role role_ = Role::Secondary;
  std::filesystem::path socket_path_;
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  unsigned source_id_ = 0;
  std::function<void(HandOver)> on_second_;
};

// The folder of the lock and socket: $XDG_RUNTIME_DIR/quipstack-instance when set, else
// /tmp/quipstack-instance-<uid>.
std::filesystem::path instance_dir();

}  // namespace quip::shell
