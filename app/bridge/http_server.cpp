// The bounded HTTP/1.1 server (see http_server.h). Threads: one poll thread (accept, heads, idle
// keep-alive, lingering closes, deadlines), a fixed pool of workers that run the handler, and
// one transfer thread that moves the bodies and answers that did not go through at once. A
// connection belongs to exactly one of them at a time: the poll thread hands it to a worker with
// a complete head; the worker hands it to the transfer thread, or back to the poll thread for
// the next request or for its closing drain; the transfer thread hands it back to a worker (a
// body is in) or to the poll thread (an answer went out).
#include "bridge/http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "util/ascii.h"

namespace quip::app::http {

namespace detail {

// Groups of connections waiting in the poll thread; each has its own bound.
enum class Group { None, Fresh, Kept, Trusted, Lingering };

struct Connection {
  int fd = -1;
  std::string in;
  HeadReader reader;
  RequestHead head;
  size_t consumed = 0;
  std::chrono::steady_clock::time_point deadline;
  bool started = false;   // a request's first byte arrived
  bool answered = false;  // an answer went out on it (it is kept alive)
  bool trusted = false;   // a request on it proved the secret
  bool lingering = false;
  size_t drained = 0;
  Group group = Group::None;
  uint64_t order = 0;  // when it joined its group
};

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using detail::Connection;
using detail::Group;

constexpr size_t kReadChunk = 64 * 1024;
constexpr milliseconds kLinger{2000};
constexpr size_t kMaxLingerBytes = 4u << 20;
constexpr size_t kAcceptBurst = 64;  // accepts per turn of the poll thread, so reads keep their turn

const char* reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

// Open file descriptors of every connection, so that stop() can break the ones held by workers,
// transfers and streams. Shared with the streams, which may outlive the server object.
struct Registry {
  std::mutex mu;
  std::unordered_set<int> fds;
  bool closed = false;

  bool add(int fd) {
    std::lock_guard lock(mu);
    if (closed) return false;
    fds.insert(fd);
    return true;
  }
  void release(int fd) {
    {
      std::lock_guard lock(mu);
      fds.erase(fd);
    }
    ::close(fd);
  }
  size_t size() {
    std::lock_guard lock(mu);
    return fds.size();
  }
  void break_all() {
    std::lock_guard lock(mu);
    closed = true;
    for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
  }
};

// Waits until `fd` is ready for `events` or `deadline` passes; false on timeout.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the next call report the error
  }
}

// The deadline of the next wait in a transfer: no more than `stall` after the last progress,
// and never behind the minimum rate over the whole transfer.
Clock::time_point transfer_deadline(Clock::time_point start, Clock::time_point last, uint64_t done,
                                    const ServerLimits& l) {
  auto by_rate = start + l.stall_timeout +
                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                     l.min_rate ? static_cast<double>(done) / static_cast<double>(l.min_rate) : 1e9));
  return std::min(last + l.stall_timeout, by_rate);
}

// Writes all of `data`, waiting in poll; false when the peer is gone or too slow. Only for the
// short heads of event streams and their events, on their own threads.
bool write_all(int fd, std::string_view data, const ServerLimits& l, bool rate_bound = true) {
  auto start = Clock::now();
  auto last = start;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      last = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto deadline = rate_bound ? transfer_deadline(start, last, done, l) : last + l.stall_timeout;
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

std::string head_text(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [k, v] : headers) {
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  return out;
}

// A small answer from the poll thread (head errors, timeouts): written if it fits at once.
void send_now(int fd, int status, const std::string& sentence) {
  std::string text = head_text(status, {{"Content-Type", "text/plain; charset=utf-8"},
                                        {"Content-Length", std::to_string(sentence.size())},
                                        {"Connection", "close"}}) +
                     "\r\n" + sentence;
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

enum class Step { Done, WantRead, WantWrite, Failed };

}  // namespace

// What an exchange still has to move: first a body to read (after an optional "100 Continue"),
// or an answer to write. Driven without blocking, `share` bytes at a time, by the worker that
// made it (as far as the connection takes at once) and then by the transfer thread.
struct Exchange::Transfer {
  enum class Kind { Body, Answer } kind = Kind::Body;
  Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  uint64_t moved = 0;  // bytes of this transfer so far (the rate is judged on them)
  // Written before anything else: an answer's head and short body, or "100 Continue".
  std::string out;
  size_t out_done = 0;
  // The answer's long body (a string or a file span).
  std::string body;
  size_t body_done = 0;
  std::shared_ptr<const UniqueFd> file;
  uint64_t file_offset = 0;
  uint64_t file_left = 0;
  // The request's body.
  uint64_t limit = 0;
  ChunkedDecoder chunks;
  std::string received;
  size_t accounted = 0;  // of received.capacity(), in the server's count
  BodyStatus status = BodyStatus::Ok;

  Clock::time_point deadline(const ServerLimits& l) const { return transfer_deadline(start, last, moved, l); }
};

Response Response::text(int status, std::string sentence) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(sentence);
  return r;
}

Response& Response::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

StreamConnection::StreamConnection(int fd, milliseconds stall, std::function<void(int)> release)
    : fd_(fd), stall_(stall), release_(std::move(release)) {}

StreamConnection::~StreamConnection() { release_(fd_); }

bool StreamConnection::write(std::string_view bytes) {
  ServerLimits l;
  l.stall_timeout = stall_;
  return write_all(fd_, bytes, l, false);
}

bool StreamConnection::peer_gone() const {
  pollfd p{fd_, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return true;
  char c;
  ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0;
}

Exchange::~Exchange() {
  // An exchange dropped before it ended (the server stopping) closes its connection.
  if (conn_ && conn_->fd >= 0 && release_) release_(conn_->fd);
}

std::optional<uint64_t> Exchange::declared_length() const {
  if (framing_.kind == BodyFraming::Kind::Length) return framing_.length;
  if (framing_.kind == BodyFraming::Kind::None) return 0;
  return std::nullopt;
}

void Exchange::read_body(uint64_t limit, BodyHandler then) {
  if (sent_ || streamed_ || then_ || transfer_) return;
  then_ = std::move(then);
  transfer_ = std::make_unique<Transfer>();
  Transfer& t = *transfer_;
  t.kind = Transfer::Kind::Body;
  t.limit = limit;
  if (body_done_) return;  // no body: the handler runs on at once, with an empty one
  if (framing_.kind == BodyFraming::Kind::Length && framing_.length > limit) {
    t.status = BodyStatus::TooLarge;
    return;
  }
  const std::string* expect = head_.find("Expect");
  if (expect && ascii_iequals(*expect, "100-continue") && head_.minor_version == 1 && in_.empty()) {
    t.out = "HTTP/1.1 100 Continue\r\n\r\n";
  }
}

void Exchange::send(Response r) {
  if (sent_ || streamed_) return;
  sent_ = true;
  const std::string* connection = head_.find("Connection");
  bool client_closes = connection && ascii_iequals(*connection, "close");
  keep_alive_ = !r.close && !client_closes && head_.minor_version == 1 && body_done_ && !broken_;
  uint64_t length = r.file_fd ? r.file_length : r.body.size();
  r.headers.emplace_back("Content-Length", std::to_string(length));
  if (!keep_alive_) {
    r.headers.emplace_back("Connection", "close");
  } else {
    // Says how long an idle connection is kept, a second short of the truth: a client that
    // reuses a connection the server has just closed fails its request (a POST is not retried),
    // and without this hint a client guesses its own time, which a loaded machine stretches.
    auto idle = std::chrono::duration_cast<std::chrono::seconds>(limits_->idle_timeout).count();
    r.headers.emplace_back("Keep-Alive", "timeout=" + std::to_string(std::max<long long>(1, idle - 1)));
  }
  auto t = std::make_unique<Transfer>();
  t->kind = Transfer::Kind::Answer;
  t->out = head_text(r.status, r.headers) + "\r\n";
  if (r.head_only) {
    // The head alone.
  } else if (r.file_fd) {
    t->file = std::move(r.file_fd);
    t->file_offset = r.file_offset;
    t->file_left = r.file_length;
  } else if (r.body.size() <= 64 * 1024) {
    t->out += r.body;
  } else {
    t->body = std::move(r.body);
  }
  then_ = nullptr;  // a body that was asked for but not read ends the connection (keep_alive_)
  transfer_ = std::move(t);
}

std::unique_ptr<StreamConnection> Exchange::start_stream(int status,
                                                         std::vector<std::pair<std::string, std::string>> headers) {
  if (sent_ || streamed_) return nullptr;
  sent_ = true;
  headers.emplace_back("Connection", "close");
  if (!write_all(fd_, head_text(status, headers) + "\r\n", *limits_)) {
    broken_ = true;
    return nullptr;
  }
  streamed_ = true;
  return std::make_unique<StreamConnection>(fd_, limits_->stall_timeout, release_);
}

struct Server::Impl {
  ServerLimits limits;
  Handler handler;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  int transfer_epoll = -1;
  int transfer_wake = -1;
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::atomic<bool> stopping{false};
  std::atomic<size_t> body_bytes{0};
  std::thread loop_thread;
  std::thread transfer_thread;
  std::vector<std::thread> workers;

  // Poll thread only.
  std::unordered_map<int, std::unique_ptr<Connection>> conns;
  std::map<uint64_t, int> groups[5];  // per Group: order -> fd, oldest first
  uint64_t next_order = 0;
  size_t head_bytes = 0;
  bool accepting = true;

  // Transfer thread only.
  std::unordered_map<int, std::unique_ptr<Exchange>> transfers;
  size_t untrusted_transfers = 0;

  std::mutex mu;
  std::condition_variable work_cv;
  std::deque<std::unique_ptr<Exchange>> work;         // for the workers: heads, and bodies that are in
  std::deque<std::unique_ptr<Connection>> returned;   // back to the poll thread
  std::deque<std::unique_ptr<Exchange>> to_transfer;  // for the transfer thread

  static void signal(int fd) {
    uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }

  // ---- Poll thread ---------------------------------------------------------------------------

  size_t cap(Group g) const {
    switch (g) {
      case Group::Fresh: return limits.max_fresh;
      case Group::Kept: return limits.max_kept;
      case Group::Trusted: return limits.max_trusted;
      case Group::Lingering: return limits.max_lingering;
      case Group::None: return SIZE_MAX;
    }
    return SIZE_MAX;
  }

  static Group group_of(const Connection& c) {
    if (c.lingering) return Group::Lingering;
    if (!c.answered) return Group::Fresh;
    return c.trusted ? Group::Trusted : Group::Kept;
  }

  void leave_group(Connection& c) {
    if (c.group != Group::None) groups[static_cast<int>(c.group)].erase(c.order);
    c.group = Group::None;
  }

  // Puts `c` in its group, closing the group's oldest members while it is full.
  void join_group(Connection& c) {
    leave_group(c);
    Group g = group_of(c);
    auto& members = groups[static_cast<int>(g)];
    while (members.size() >= std::max<size_t>(cap(g), 1)) evict_oldest(g);
    c.group = g;
    c.order = next_order++;
    members.emplace(c.order, c.fd);
  }

  // Closes the group's oldest connection to make room; one whose head has arrived meanwhile
  // goes to a worker instead, so a request that came whole is never lost to a flood of idle
  // ones.
  void evict_oldest(Group g) {
    auto& members = groups[static_cast<int>(g)];
    int fd = members.begin()->second;
    members.erase(members.begin());
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    Connection& c = *it->second;
    c.group = Group::None;
    if (!c.lingering && !read_head(c)) return;  // handed to a worker, or gone
    forget(fd);
  }

  void close_conn(std::unique_ptr<Connection>& c) {
    registry->release(c->fd);
    c.reset();
  }

  void forget(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    leave_group(*it->second);
    head_bytes -= it->second->in.size();
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    close_conn(it->second);
    conns.erase(it);
  }

  void watch(std::unique_ptr<Connection> c) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c->fd;
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
      close_conn(c);
      return;
    }
    head_bytes += c->in.size();
    Connection& ref = *c;
    conns[c->fd] = std::move(c);
    join_group(ref);
  }

  // Starts the closing drain: our side is shut for writing and whatever the client still
  // sends is read and dropped for a moment, so that closing does not reset the connection
  // before the client has read the answer.
  void linger(Connection& c) {
    ::shutdown(c.fd, SHUT_WR);
    head_bytes -= c.in.size();
    c.in.clear();
    c.in.shrink_to_fit();
    c.lingering = true;
    c.drained = 0;
    c.deadline = Clock::now() + kLinger;
    join_group(c);
  }

  void refuse_head(Connection& c, int status, const std::string& sentence) {
    send_now(c.fd, status, sentence);
    linger(c);
  }

  // Hands a connection with a complete head to the workers.
  void dispatch(int fd) {
    auto it = conns.find(fd);
    Connection& c = *it->second;
    leave_group(c);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    head_bytes -= c.in.size();
    std::unique_ptr<Connection> owned = std::move(it->second);
    conns.erase(it);
    auto ex = std::unique_ptr<Exchange>(new Exchange());
    ex->head_ = std::move(owned->head);
    ex->in_ = owned->in.substr(owned->consumed);
    owned->in.clear();
    owned->in.shrink_to_fit();
    auto framing = body_framing(ex->head_, &ex->framing_error_);
    ex->framing_ok_ = framing.has_value();
    ex->framing_ = framing.value_or(BodyFraming{});
    ex->body_done_ = ex->framing_.kind == BodyFraming::Kind::None;
    ex->fd_ = owned->fd;
    ex->limits_ = &limits;
    ex->trusted_ = owned->trusted;
    std::shared_ptr<Registry> reg = registry;
    ex->release_ = [reg](int f) { reg->release(f); };
    ex->conn_ = std::move(owned);
    {
      std::lock_guard lock(mu);
      work.push_back(std::move(ex));
    }
    work_cv.notify_one();
  }

  // Reads what has arrived on `c` and parses it; a complete head goes to the workers, a bad
  // one is refused. False once `c` is gone from the poll thread (closed or handed on).
  bool read_head(Connection& c) {
    int fd = c.fd;
    char buf[kReadChunk];
    size_t round = 0;
    while (round < 4 * kReadChunk) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) {
        forget(fd);
        return false;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        forget(fd);
        return false;
      }
      round += static_cast<size_t>(n);
      if (c.lingering) {
        c.drained += static_cast<size_t>(n);
        if (c.drained > kMaxLingerBytes) {
          forget(fd);
          return false;
        }
        continue;
      }
      if (!c.started) {
        c.started = true;
        c.deadline = Clock::now() + limits.head_timeout;
      }
      c.in.append(buf, static_cast<size_t>(n));
      head_bytes += static_cast<size_t>(n);
      if (head_bytes > limits.head_budget) {
        refuse_head(c, 503, "The server is busy; try again.");
        return true;
      }
      // Stop reading once a head is complete: the rest is its body, read later.
      HeadResult r = c.reader.next(c.in, c.head);
      if (r.status == HeadStatus::Bad) {
        refuse_head(c, r.http_status, r.message);
        return true;
      }
      if (r.status == HeadStatus::Done) {
        c.consumed = r.consumed;
        dispatch(fd);
        return false;
      }
    }
    return true;
  }

  void on_readable(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    read_head(*it->second);
  }

  void accept_some() {
    for (size_t i = 0; i < kAcceptBurst; ++i) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        if (errno == EMFILE || errno == ENFILE) {
          // Out of descriptors: make room from the new connections, or pause accepting until
          // the next round of deadlines.
          if (!groups[static_cast<int>(Group::Fresh)].empty()) {
            evict_oldest(Group::Fresh);
            continue;
          }
          pause_accepting();
        }
        return;
      }
      if (!registry->add(fd)) {
        ::close(fd);
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      c->reader = HeadReader(limits.head);
      c->deadline = Clock::now() + limits.head_timeout;
      Connection& ref = *c;
      watch(std::move(c));
      // A client usually sends its head with the connection: read it now, before a flood of
      // new connections could push this one out of its group.
      if (conns.count(fd) && conns[fd].get() == &ref) read_head(ref);
    }
  }

  void pause_accepting() {
    if (!accepting) return;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
    accepting = false;
  }

  void resume_accepting() {
    if (accepting) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &ev);
    accepting = true;
  }

  void take_returned() {
    std::deque<std::unique_ptr<Connection>> back;
    {
      std::lock_guard lock(mu);
      back.swap(returned);
    }
    for (auto& c : back) {
      int fd = c->fd;
      bool pending = !c->in.empty() && !c->lingering;
      Connection* ref = c.get();
      watch(std::move(c));
      if (!conns.count(fd) || conns[fd].get() != ref) continue;
      if (pending) {
        // A pipelined request already arrived.
        HeadResult r = ref->reader.next(ref->in, ref->head);
        if (r.status == HeadStatus::Bad) {
          refuse_head(*ref, r.http_status, r.message);
        } else if (r.status == HeadStatus::Done) {
          ref->consumed = r.consumed;
          dispatch(fd);
        }
      }
    }
  }

  void expire() {
    auto now = Clock::now();
    std::vector<int> due;
    for (auto& [fd, c] : conns) {
      if (now >= c->deadline) due.push_back(fd);
    }
    for (int fd : due) {
      Connection& c = *conns[fd];
      if (!c.lingering && c.started) {
        refuse_head(c, 408, "The request's headers took too long to arrive.");
      } else {
        forget(fd);
      }
    }
    resume_accepting();
  }

  void loop() {
    epoll_event events[256];
    auto next_expiry = Clock::now();
    while (!stopping.load()) {
      int n = ::epoll_wait(epoll_fd, events, 256, 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listen_fd) {
          accept_some();
        } else if (fd == wake_fd) {
          uint64_t v;
          (void)!::read(wake_fd, &v, sizeof v);
          take_returned();
        } else {
          on_readable(fd);
        }
      }
      if (Clock::now() >= next_expiry) {
        expire();
        next_expiry = Clock::now() + milliseconds(100);
      }
    }
    std::vector<int> all;
    for (auto& [fd, c] : conns) all.push_back(fd);
    for (int fd : all) forget(fd);
  }

  // Writes what `t` still has to write, at most `share` bytes. Done once everything is out.
  static Step write_some(int fd, Exchange::Transfer& t, size_t share) {
    size_t budget = share;
    auto progressed = [&](size_t n) {
      t.moved += n;
      t.last = Clock::now();
      budget = n >= budget ? 0 : budget - n;
    };
    while (budget > 0) {
      ssize_t n;
      if (t.out_done < t.out.size()) {
        n = ::send(fd, t.out.data() + t.out_done, std::min(budget, t.out.size() - t.out_done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) t.out_done += static_cast<size_t>(n);
      } else if (t.body_done < t.body.size()) {
        n = ::send(fd, t.body.data() + t.body_done, std::min(budget, t.body.size() - t.body_done),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) t.body_done += static_cast<size_t>(n);
      } else if (t.file_left > 0) {
        off_t off = static_cast<off_t>(t.file_offset);
        n = ::sendfile(fd, t.file->get(), &off, static_cast<size_t>(std::min<uint64_t>(t.file_left, budget)));
        if (n == 0) return Step::Failed;  // the file is shorter than it was
        if (n > 0) {
          t.file_offset += static_cast<uint64_t>(n);
          t.file_left -= static_cast<uint64_t>(n);
        }
      } else {
        return Step::Done;
      }
      if (n > 0) {
        progressed(static_cast<size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::WantWrite;
      return Step::Failed;
    }
    bool all = t.out_done == t.out.size() && t.body_done == t.body.size() && t.file_left == 0;
    return all ? Step::Done : Step::WantWrite;
  }

  // ---- Workers -------------------------------------------------------------------------------

  // Gives a connection whose exchange ended back to the poll thread: kept alive for the next
  // request, or for its closing drain.
  void hand_back(std::unique_ptr<Exchange> ex) {
    std::unique_ptr<Connection> c = std::move(ex->conn_);
    if (ex->broken_ || !c) {
      if (c) close_conn(c);
      return;
    }
    c->head = RequestHead{};
    c->reader = HeadReader(limits.head);
    c->trusted = c->trusted || ex->trusted_;
    c->answered = true;
    if (ex->keep_alive_ && !stopping.load()) {
      c->in = std::move(ex->in_);
      c->started = !c->in.empty();
      c->deadline = Clock::now() + (c->started ? limits.head_timeout : limits.idle_timeout);
    } else {
      ::shutdown(c->fd, SHUT_WR);
      c->lingering = true;
      c->deadline = Clock::now() + kLinger;
    }
    {
      std::lock_guard lock(mu);
      returned.push_back(std::move(c));
    }
    signal(wake_fd);
  }

  void to_transfer_thread(std::unique_ptr<Exchange> ex) {
    {
      std::lock_guard lock(mu);
      to_transfer.push_back(std::move(ex));
    }
    signal(transfer_wake);
  }

  void account(Exchange::Transfer& t) {
    size_t now = t.received.capacity();
    if (now >= t.accounted) {
      body_bytes += now - t.accounted;
    } else {
      body_bytes -= t.accounted - now;
    }
    t.accounted = now;
  }

  // Moves the body along from what has arrived, at most `share` bytes read from the socket.
  // Done with t.status once it is complete or refused.
  Step read_some(Exchange& ex, size_t share) {
    Exchange::Transfer& t = *ex.transfer_;
    if (t.out_done < t.out.size()) {  // "100 Continue" first
      Step s = write_some(ex.fd_, t, share);
      if (s != Step::Done) return s;
    }
    bool chunked = ex.framing_.kind == BodyFraming::Kind::Chunked;
    uint64_t length = ex.framing_.length;
    // Takes `bytes` into the body; true once the body is complete or refused.
    auto take = [&](std::string_view bytes, size_t& used) -> bool {
      if (chunked) {
        auto st = t.chunks.feed(bytes, t.received, used, t.limit);
        account(t);
        if (st == ChunkedDecoder::State::Done) return true;
        if (st == ChunkedDecoder::State::Bad) {
          t.status = t.chunks.over_limit() ? Exchange::BodyStatus::TooLarge : Exchange::BodyStatus::Malformed;
          return true;
        }
        return false;
      }
      used = static_cast<size_t>(std::min<uint64_t>(bytes.size(), length - t.received.size()));
      size_t need = t.received.size() + used;
      if (need > t.received.capacity()) {
        // Doubling, but never past the declared length: the buffer follows the bytes.
        t.received.reserve(static_cast<size_t>(std::min<uint64_t>(length, std::max(need, 2 * t.received.capacity()))));
      }
      t.received.append(bytes.data(), used);
      account(t);
      return t.received.size() == length;
    };
    if (!ex.in_.empty()) {
      size_t used = 0;
      bool done = take(ex.in_, used);
      ex.in_.erase(0, used);
      if (done) return Step::Done;
    }
    char buf[kReadChunk];
    size_t budget = share;
    while (budget > 0) {
      ssize_t n = ::recv(ex.fd_, buf, std::min(sizeof buf, budget), MSG_DONTWAIT);
      if (n > 0) {
        budget -= std::min(budget, static_cast<size_t>(n));
        t.moved += static_cast<uint64_t>(n);
        t.last = Clock::now();
        size_t used = 0;
        bool done = take(std::string_view(buf, static_cast<size_t>(n)), used);
        if (done) {
          ex.in_.assign(buf + used, static_cast<size_t>(n) - used);  // the next request's bytes
          return Step::Done;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::WantRead;
      ex.broken_ = true;
      t.status = Exchange::BodyStatus::Closed;
      return Step::Done;
    }
    return Step::WantRead;
  }

  // The body is complete or refused: the handler's continuation gets it.
  std::string take_body(Exchange& ex) {
    Exchange::Transfer& t = *ex.transfer_;
    if (t.status == Exchange::BodyStatus::Ok) ex.body_done_ = true;
    body_bytes -= t.accounted;
    t.accounted = 0;
    return std::move(t.received);
  }

  // Carries an exchange on after its handler (or its continuation) returned: reads its body or
  // writes its answer as far as the connection takes at once, then hands it on.
  void settle(std::unique_ptr<Exchange> ex) {
    while (true) {
      if (ex->streamed_) {
        ex->conn_->fd = -1;  // the stream owns it now
        return;
      }
      if (ex->then_ && ex->transfer_ && ex->transfer_->kind == Exchange::Transfer::Kind::Body) {
        Exchange::Transfer& t = *ex->transfer_;
        Step s = Step::Done;
        if (!ex->body_done_ && t.status == Exchange::BodyStatus::Ok) s = read_some(*ex, limits.transfer_share);
        if (s == Step::Failed) {
          ex->broken_ = true;
          t.status = Exchange::BodyStatus::Closed;
          s = Step::Done;
        }
        if (s != Step::Done) return to_transfer_thread(std::move(ex));
        run_continuation(*ex);
        continue;
      }
      if (!ex->sent()) ex->send(Response::text(500, "The request failed."));
      if (!ex->transfer_) {  // a stream that could not start
        ex->broken_ = true;
        return hand_back(std::move(ex));
      }
      Step s = write_some(ex->fd_, *ex->transfer_, limits.transfer_share);
      if (s == Step::Done) return hand_back(std::move(ex));
      if (s == Step::Failed) {
        ex->broken_ = true;
        return hand_back(std::move(ex));
      }
      return to_transfer_thread(std::move(ex));
    }
  }

  void run_continuation(Exchange& ex) {
    Exchange::BodyStatus status = ex.transfer_->status;
    std::string body = take_body(ex);
    Exchange::BodyHandler then = std::move(ex.then_);
    ex.then_ = nullptr;
    ex.transfer_.reset();
    try {
      then(ex, status, std::move(body));
    } catch (...) {
      // A failed handler must still answer, and must not end the worker.
    }
  }

  void run(std::unique_ptr<Exchange> ex) {
    if (ex->then_) {
      run_continuation(*ex);  // its body came in through the transfer thread
    } else if (!ex->framing_ok_) {
      ex->body_done_ = false;  // the body cannot be found, so the connection must end
      ex->send(Response::text(400, ex->framing_error_));
    } else {
      try {
        handler(*ex);
      } catch (...) {
        // A failed handler must still answer, and must not end the worker.
      }
    }
    settle(std::move(ex));
  }

  void worker() {
    while (true) {
      std::unique_ptr<Exchange> ex;
      {
        std::unique_lock lock(mu);
        work_cv.wait(lock, [this] { return stopping.load() || !work.empty(); });
        if (work.empty()) return;
        ex = std::move(work.front());
        work.pop_front();
      }
      run(std::move(ex));
    }
  }

  // ---- Transfer thread -----------------------------------------------------------------------

  void transfer_watch(std::unique_ptr<Exchange> ex) {
    bool trusted = ex->trusted_ || (ex->conn_ && ex->conn_->trusted);
    if (!trusted && untrusted_transfers >= limits.max_transfers) {
      ex->broken_ = true;
      drop_transfer(std::move(ex));
      return;
    }
    epoll_event ev{};
    ev.events = wants_write(*ex) ? EPOLLOUT : EPOLLIN;
    ev.data.fd = ex->fd_;
    if (::epoll_ctl(transfer_epoll, EPOLL_CTL_ADD, ex->fd_, &ev) != 0) {
      ex->broken_ = true;
      drop_transfer(std::move(ex));
      return;
    }
    if (!trusted) ++untrusted_transfers;
    int fd = ex->fd_;
    transfers[fd] = std::move(ex);
  }

  static bool wants_write(const Exchange& ex) {
    const Exchange::Transfer& t = *ex.transfer_;
    return t.kind == Exchange::Transfer::Kind::Answer || t.out_done < t.out.size();
  }

  // An exchange given up in the transfer thread: its body is owed nothing more.
  void drop_transfer(std::unique_ptr<Exchange> ex) {
    if (ex->transfer_) {
      body_bytes -= ex->transfer_->accounted;
      ex->transfer_->accounted = 0;
    }
    ex->then_ = nullptr;
    hand_back(std::move(ex));
  }

  // Takes `fd` out of the transfer thread's care.
  std::unique_ptr<Exchange> transfer_release(int fd) {
    auto it = transfers.find(fd);
    std::unique_ptr<Exchange> ex = std::move(it->second);
    transfers.erase(it);
    ::epoll_ctl(transfer_epoll, EPOLL_CTL_DEL, fd, nullptr);
    bool trusted = ex->trusted_ || (ex->conn_ && ex->conn_->trusted);
    if (!trusted) --untrusted_transfers;
    return ex;
  }

  void transfer_step(int fd) {
    auto it = transfers.find(fd);
    if (it == transfers.end()) return;
    Exchange& ex = *it->second;
    Exchange::Transfer& t = *ex.transfer_;
    bool was_write = wants_write(ex);
    Step s = t.kind == Exchange::Transfer::Kind::Body ? read_some(ex, limits.transfer_share)
                                                      : write_some(fd, t, limits.transfer_share);
    if (s == Step::WantRead || s == Step::WantWrite) {
      if (was_write != wants_write(ex)) {
        epoll_event ev{};
        ev.events = wants_write(ex) ? EPOLLOUT : EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(transfer_epoll, EPOLL_CTL_MOD, fd, &ev);
      }
      return;
    }
    std::unique_ptr<Exchange> owned = transfer_release(fd);
    if (s == Step::Failed) {
      owned->broken_ = true;
      if (owned->then_) owned->transfer_->status = Exchange::BodyStatus::Closed;
    }
    finish_transfer(std::move(owned));
  }

  // A transfer ended: a body goes to a worker for its continuation, an answer's connection back
  // to the poll thread.
  void finish_transfer(std::unique_ptr<Exchange> ex) {
    if (ex->then_) {
      {
        std::lock_guard lock(mu);
        work.push_back(std::move(ex));
      }
      work_cv.notify_one();
      return;
    }
    hand_back(std::move(ex));
  }

  void transfer_expire() {
    auto now = Clock::now();
    std::vector<int> due;
    for (auto& [fd, ex] : transfers) {
      if (now >= ex->transfer_->deadline(limits)) due.push_back(fd);
    }
    for (int fd : due) {
      std::unique_ptr<Exchange> ex = transfer_release(fd);
      if (ex->then_) {
        ex->transfer_->status = Exchange::BodyStatus::TimedOut;
        finish_transfer(std::move(ex));
      } else {
        ex->broken_ = true;  // an answer its reader did not take in time
        hand_back(std::move(ex));
      }
    }
  }

  void transfer_loop() {
    epoll_event events[256];
    auto next_expiry = Clock::now();
    while (!stopping.load()) {
      int n = ::epoll_wait(transfer_epoll, events, 256, 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == transfer_wake) {
          uint64_t v;
          (void)!::read(transfer_wake, &v, sizeof v);
          std::deque<std::unique_ptr<Exchange>> in;
          {
            std::lock_guard lock(mu);
            in.swap(to_transfer);
          }
          for (auto& ex : in) transfer_watch(std::move(ex));
        } else {
          transfer_step(fd);
        }
      }
      if (Clock::now() >= next_expiry) {
        transfer_expire();
        next_expiry = Clock::now() + milliseconds(100);
      }
    }
    for (auto& [fd, ex] : transfers) {
      if (ex->transfer_) body_bytes -= ex->transfer_->accounted;
    }
    transfers.clear();  // each exchange closes its connection
  }
};

namespace {

// A flood of connections should meet the server's own bounds, not the process's descriptor
// limit: the soft limit goes up to the hard one (the usual soft limit, 1,024, is below what
// the groups, the transfers and the streams may hold together).
void raise_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  rl.rlim_cur = rl.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace

Server::Server(ServerLimits limits, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->handler = std::move(handler);
}

Server::~Server() { stop(); }

int Server::bind_loopback() {
  Impl& m = *impl_;
  m.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m.listen_fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m.listen_fd, 512) != 0 ||
      ::getsockname(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(m.listen_fd);
    m.listen_fd = -1;
    return 0;
  }
  return ntohs(addr.sin_port);
}

void Server::start() {
  Impl& m = *impl_;
  raise_open_file_limit();
  m.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  m.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m.transfer_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  m.transfer_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (int fd : {m.listen_fd, m.wake_fd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(m.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = m.transfer_wake;
  ::epoll_ctl(m.transfer_epoll, EPOLL_CTL_ADD, m.transfer_wake, &ev);
  m.loop_thread = std::thread([&m] { m.loop(); });
  m.transfer_thread = std::thread([&m] { m.transfer_loop(); });
  for (int i = 0; i < std::max(1, m.limits.workers); ++i) m.workers.emplace_back([&m] { m.worker(); });
}

void Server::stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) return;
  if (m.loop_thread.joinable()) {
    Impl::signal(m.wake_fd);
    m.loop_thread.join();
  }
  m.registry->break_all();
  m.work_cv.notify_all();
  for (auto& t : m.workers) t.join();
  m.workers.clear();
  if (m.transfer_thread.joinable()) {
    Impl::signal(m.transfer_wake);
    m.transfer_thread.join();
  }
  {
    std::lock_guard lock(m.mu);
    for (auto& c : m.returned) m.close_conn(c);
    m.work.clear();  // each exchange closes its connection
    m.to_transfer.clear();
    m.returned.clear();
  }
  for (int fd : {m.listen_fd, m.epoll_fd, m.wake_fd, m.transfer_epoll, m.transfer_wake}) {
    if (fd >= 0) ::close(fd);
  }
  m.listen_fd = m.epoll_fd = m.wake_fd = m.transfer_epoll = m.transfer_wake = -1;
}

size_t Server::open_connections() const { return impl_->registry->size(); }

size_t Server::body_bytes_buffered() const { return impl_->body_bytes.load(); }

}  // namespace quip::app::http
