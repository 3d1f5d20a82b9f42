// The single-instance lock, socket and hand-over protocol: the second process writes one JSON
// object {"args": [...], "cwd": "..."} and closes its sending side; the first answers "ok".
#include "linux/instance/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "util/json.h"

#include "util/files.h"
#include "util/posix_file.h"

namespace quip::shell {

namespace {

// Decides by a file lock which process is the first one and lets later ones pass their arguments
// to it over a Unix socket. acquire() takes the lock and opens the socket, or returns a secondary
// instance, which then uses hand_over(). The first process calls listen(), after which the GLib
// main loop runs serve_one_connection() when a client waits, and on_second_ gets the message. Both
// ends check that the peer runs as the same user. close() gives up the watch, the socket and the
// lock, in that order.
constexpr size_t kMaxMessage = 1 << 20;

Status ensure_private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in this place is seen as one and refused
  // below.
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return error("Couldn't use " + dir.string() + ": " + os_error_text(errno));
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // EEXIST means that another process made the folder in between; the second lstat then puts it
    // through the same checks.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return error("Couldn't create " + dir.string() + ": " + os_error_text(errno));
    }
    if (lstat(dir.c_str(), &st) != 0) return error("Couldn't use " + dir.string() + ": " + os_error_text(errno));
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return error(dir.string() + " is not a private folder.");
  if (st.st_uid != getuid()) return error(dir.string() + " belongs to another user.");
  // Rights for group or others are taken away: 0755 & 077 is 055, not zero, so the mode becomes
  // 0700.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return error("Couldn't protect " + dir.string() + ": " + os_error_text(errno));
  }
  return ok_status();
}

bool peer_is_same_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string p = path.string();
  // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, 107 is the
  // longest path.
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// Reads until end of file or the limit, waiting at most `timeout_ms` for each piece.
bool receive_all(int fd, std::string& out, int timeout_ms) {
  char buf[4096];
  while (out.size() < kMaxMessage) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0) return false;
    auto n = read_some(fd, buf, sizeof buf);
    if (!n.ok()) return false;
    if (*n == 0) return true;
    out.append(buf, *n);
  }
  // The limit was reached without an end of file, so the text may be cut off and is refused.
  return false;
}

// Sends all of `data` (no SIGPIPE when the peer is gone).
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

gboolean on_listen_ready(gint, GIOCondition, gpointer self) {
  static_cast<SingleInstance*>(self)->serve_one_connection();
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::filesystem::path instance_dir() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && run[0] == '/') return std::filesystem::path(run) / "quipstack-instance";
  // The user id keeps users apart in the shared folder, as in /tmp/quipstack-instance-1000.
  return std::filesystem::path("/tmp") / ("quipstack-instance-" + std::to_string(getuid()));
}

Result<SingleInstance> SingleInstance::acquire(const std::filesystem::path& dir) {
  QUIP_CHECK(ensure_private_dir(dir));
  SingleInstance inst;
  inst.socket_path_ = dir / "instance.sock";
  std::filesystem::path lock_path = dir / "instance.lock";
  UniqueFd fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return error("Couldn't open " + lock_path.string() + ": " + os_error_text(errno));
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because closing the descriptor may change errno.
    int err = errno;
    fd.reset();
    if (err != EWOULDBLOCK) return error("Couldn't lock " + lock_path.string() + ": " + os_error_text(err));
    // The lock is held elsewhere, so this process is second; it keeps just the socket path, which
    // hand_over() connects to.
    inst.role_ = Role::Secondary;
    return inst;
  }
  inst.lock_fd_ = std::move(fd);
  inst.role_ = Role::Primary;
  // Whatever socket file is there belongs to a process that no longer holds the lock.
  unlink(inst.socket_path_.c_str());
  sockaddr_un addr;
  if (!fill_address(inst.socket_path_, addr)) return error("The instance socket path is too long.");
  // Non-blocking, so that accept4 returns at once if the client has gone before the main loop gets
  // to it.
  UniqueFd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) return error("Couldn't make the instance socket: " + os_error_text(errno));
  if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.get(), 8) != 0) {
    return error("Couldn't listen on " + inst.socket_path_.string() + ": " + os_error_text(errno));
  }
  chmod(inst.socket_path_.c_str(), 0600);
  // Clients can already connect and queue by now, but get an answer only when listen() has added
  // the watch and the main loop runs.
  inst.listen_fd_ = std::move(s);
  return inst;
}

SingleInstance::SingleInstance(SingleInstance&& o) noexcept { *this = std::move(o); }

SingleInstance& SingleInstance::operator=(SingleInstance&& o) noexcept {
  if (this != &o) {
    close();
    role_ = o.role_;
    socket_path_ = std::move(o.socket_path_);
    lock_fd_ = std::move(o.lock_fd_);
    listen_fd_ = std::move(o.listen_fd_);
    on_second_ = std::move(o.on_second_);
    // A moved GLib source would point at the old object; listen() is called after the move.
    if (o.source_id_) g_source_remove(o.source_id_);
    o.source_id_ = 0;
  }
  return *this;
}

SingleInstance::~SingleInstance() { close(); }

Status SingleInstance::hand_over(const HandOver& what) const {
  nlohmann::json msg = {{"args", what.args}, {"cwd", what.cwd}};
  // Arguments may hold bytes that are not UTF-8; the replace handler puts U+FFFD for them where
  // dump would otherwise throw.
  std::string text = msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  sockaddr_un addr;
  if (!fill_address(socket_path_, addr)) return error("The instance socket path is too long.");
  // The first process may hold the lock a moment before it listens: retry for two seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  UniqueFd s;
  while (true) {
    // Each try takes a new socket; with 50 ms between tries that makes about 40 in the two
    // seconds.
    s.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return error("Couldn't make a socket: " + os_error_text(errno));
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    int err = errno;
    s.reset();
    if (std::chrono::steady_clock::now() > deadline) {
      return error("Couldn't reach the running Quipstack: " + os_error_text(err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!peer_is_same_user(s.get())) return error("The running Quipstack belongs to another user.");
  // Closing the sending side is what ends receive_all in the first process; the other direction
  // stays open for the answer.
  bool sent = send_all(s.get(), text) && shutdown(s.get(), SHUT_WR) == 0;
  std::string answer;
  bool answered = sent && receive_all(s.get(), answer, 5000);
  s.reset();
  if (!answered || answer.rfind("ok", 0) != 0) return error("The running Quipstack did not answer.");
  return ok_status();
}

void SingleInstance::listen(std::function<void(HandOver)> on_second) {
  on_second_ = std::move(on_second);
  // A secondary has no listening socket and adds no watch; a repeated call only swaps the
  // callback.
  if (listen_fd_ && !source_id_) {
    source_id_ = g_unix_fd_add(listen_fd_.get(), G_IO_IN, on_listen_ready, this);
  }
}

void SingleInstance::serve_one_connection() {
  UniqueFd c(accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!c || !peer_is_same_user(c.get())) return;
  std::string text;
  bool complete = receive_all(c.get(), text, 2000);
  HandOver h;
  bool valid = false;
  if (complete) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails
    // the test below.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_object() && j.contains("args") && j["args"].is_array()) {
      valid = true;
      for (const auto& a : j["args"]) {
        if (a.is_string()) h.args.push_back(a.get<std::string>());
      }
      if (j.contains("cwd") && j["cwd"].is_string()) h.cwd = j["cwd"].get<std::string>();
    }
  }
  // Answered before the callback runs, so the second process need not wait for the work it starts.
  send_all(c.get(), valid ? "ok\n" : "bad\n");
  c.reset();
  if (valid && on_second_) on_second_(std::move(h));
}

void SingleInstance::close() {
  if (source_id_) {
    g_source_remove(source_id_);
    source_id_ = 0;
  }
  // Only a process that listens removes the socket file; a secondary must leave the first one's in
  // place.
  if (listen_fd_) {
    listen_fd_.reset();
    unlink(socket_path_.c_str());
  }
  // Comes last, so that a new first process cannot have bound its socket before the unlink above.
  lock_fd_.reset();  // releases the lock
}

}  // namespace quip::shell
