// The bounded HTTP/1.1 server (see http_server.h). Threads: one poll thread (accept, heads, idle
// keep-alive, lingering closes, deadlines) and a fixed pool of workers that run the handler. A
// connection belongs to exactly one of them at a time: the poll thread hands it to a worker with
// a complete head, the worker hands it back for the next request or for its closing drain.
#include "bridge/http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "util/ascii.h"

namespace quip::app::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 64 * 1024;
constexpr milliseconds kLinger{2000};
constexpr size_t kMaxLingerBytes = 4u << 20;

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

// Open file descriptors of every connection, so that stop() can break the ones held by workers
// and streams. Shared with the streams, which may outlive the server object.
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

// Writes all of `data`; false when the peer is gone or too slow.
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

bool send_file_span(int fd, int file, uint64_t offset, uint64_t length, const ServerLimits& l) {
  auto start = Clock::now();
  auto last = start;
  uint64_t done = 0;
  off_t off = static_cast<off_t>(offset);
  while (done < length) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(length - done, 1u << 20));
    ssize_t n = ::sendfile(fd, file, &off, chunk);
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      last = Clock::now();
      continue;
    }
    if (n == 0) return false;  // the file is shorter than it was
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_ready(fd, POLLOUT, transfer_deadline(start, last, done, l))) return false;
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

struct Conn {
  int fd = -1;
  std::string in;
  HeadReader reader;
  RequestHead head;
  size_t consumed = 0;
  Clock::time_point deadline;
  bool started = false;  // a request's first byte arrived
  bool lingering = false;
  size_t drained = 0;
};

}  // namespace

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

Exchange::Exchange(RequestHead head, BodyFraming framing, int fd, std::string leftover, const ServerLimits& limits,
                   std::function<void(int)> release)
    : head_(std::move(head)),
      framing_(framing),
      fd_(fd),
      in_(std::move(leftover)),
      limits_(limits),
      release_(std::move(release)) {
  body_done_ = framing_.kind == BodyFraming::Kind::None;
}

std::optional<uint64_t> Exchange::declared_length() const {
  if (framing_.kind == BodyFraming::Kind::Length) return framing_.length;
  if (framing_.kind == BodyFraming::Kind::None) return 0;
  return std::nullopt;
}

Exchange::BodyStatus Exchange::read_body(uint64_t limit, std::string& out) {
  out.clear();
  if (body_done_) return BodyStatus::Ok;
  if (framing_.kind == BodyFraming::Kind::Length && framing_.length > limit) return BodyStatus::TooLarge;
  const std::string* expect = head_.find("Expect");
  if (expect && ascii_iequals(*expect, "100-continue") && head_.minor_version == 1 && in_.empty()) {
    if (!write_all(fd_, "HTTP/1.1 100 Continue\r\n\r\n", limits_)) {
      broken_ = true;
      return BodyStatus::Closed;
    }
  }
  auto start = Clock::now();
  auto last = start;
  ChunkedDecoder chunks;
  bool chunked = framing_.kind == BodyFraming::Kind::Chunked;
  std::string buf;
  // Chunked: decodes the bytes in `in_`; true once the body is complete or refused.
  auto take = [&](BodyStatus& status) -> bool {
    size_t used = 0;
    auto st = chunks.feed(in_, out, used, limit);
    in_.erase(0, used);
    if (st == ChunkedDecoder::State::Done) return true;
    if (st == ChunkedDecoder::State::Bad) {
      status = chunks.over_limit() ? BodyStatus::TooLarge : BodyStatus::Malformed;
      return true;
    }
    return false;
  };
  BodyStatus status = BodyStatus::Ok;
  if (!chunked) {
    // Straight into the body: the declared length was checked against the limit already.
    size_t have = std::min<size_t>(in_.size(), static_cast<size_t>(framing_.length));
    out.assign(in_, 0, have);
    in_.erase(0, have);
    out.resize(static_cast<size_t>(framing_.length));
    while (have < out.size()) {
      ssize_t n = ::recv(fd_, out.data() + have, out.size() - have, MSG_DONTWAIT);
      if (n > 0) {
        have += static_cast<size_t>(n);
        last = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        broken_ = true;
        out.resize(have);
        return BodyStatus::Closed;
      }
      if (!wait_ready(fd_, POLLIN, transfer_deadline(start, last, have, limits_))) {
        out.resize(have);
        return BodyStatus::TimedOut;
      }
    }
    body_done_ = true;
    return BodyStatus::Ok;
  }
  while (!take(status)) {
    buf.resize(256 * 1024);
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
      in_.assign(buf.data(), static_cast<size_t>(n));
      last = Clock::now();
      continue;
    }
    if (n == 0) {
      broken_ = true;
      return BodyStatus::Closed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      broken_ = true;
      return BodyStatus::Closed;
    }
    if (!wait_ready(fd_, POLLIN, transfer_deadline(start, last, chunks.decoded(), limits_))) return BodyStatus::TimedOut;
  }
  if (status == BodyStatus::Ok) body_done_ = true;
  return status;
}

void Exchange::send(Response r) {
  if (sent_ || streamed_) return;
  sent_ = true;
  const std::string* connection = head_.find("Connection");
  bool client_closes = connection && ascii_iequals(*connection, "close");
  keep_alive_ = !r.close && !client_closes && head_.minor_version == 1 && body_done_ && !broken_;
  uint64_t length = r.file_fd ? r.file_length : r.body.size();
  r.headers.emplace_back("Content-Length", std::to_string(length));
  if (!keep_alive_) r.headers.emplace_back("Connection", "close");
  std::string text = head_text(r.status, r.headers) + "\r\n";
  bool ok = true;
  if (r.head_only) {
    ok = write_all(fd_, text, limits_);
  } else if (r.file_fd) {
    ok = write_all(fd_, text, limits_) && send_file_span(fd_, r.file_fd->get(), r.file_offset, r.file_length, limits_);
  } else if (r.body.size() <= 64 * 1024) {
    text += r.body;
    ok = write_all(fd_, text, limits_);
  } else {
    ok = write_all(fd_, text, limits_) && write_all(fd_, r.body, limits_);
  }
  if (!ok) {
    broken_ = true;
    keep_alive_ = false;
  }
}

std::unique_ptr<StreamConnection> Exchange::start_stream(int status,
                                                         std::vector<std::pair<std::string, std::string>> headers) {
  if (sent_ || streamed_) return nullptr;
  sent_ = true;
  headers.emplace_back("Connection", "close");
  if (!write_all(fd_, head_text(status, headers) + "\r\n", limits_)) {
    broken_ = true;
    return nullptr;
  }
  streamed_ = true;
  return std::make_unique<StreamConnection>(fd_, limits_.stall_timeout, release_);
}

struct Server::Impl {
  ServerLimits limits;
  Handler handler;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::atomic<bool> stopping{false};
  std::thread loop_thread;
  std::vector<std::thread> workers;

  // Poll thread only.
  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  size_t head_bytes = 0;

  std::mutex mu;
  std::condition_variable work_cv;
  std::deque<std::unique_ptr<Conn>> work;      // complete heads for the workers
  std::deque<std::unique_ptr<Conn>> returned;  // back from the workers

  void wake() {
    uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  void close_conn(std::unique_ptr<Conn>& c) {
    registry->release(c->fd);
    c.reset();
  }

  void forget(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    head_bytes -= it->second->in.size();
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    close_conn(it->second);
    conns.erase(it);
  }

  void watch(std::unique_ptr<Conn> c) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c->fd;
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
      close_conn(c);
      return;
    }
    head_bytes += c->in.size();
    int fd = c->fd;
    conns[fd] = std::move(c);
  }

  // Starts the closing drain: our side is shut for writing and whatever the client still
  // sends is read and dropped for a moment, so that closing does not reset the connection
  // before the client has read the answer.
  void linger(Conn& c) {
    ::shutdown(c.fd, SHUT_WR);
    head_bytes -= c.in.size();
    c.in.clear();
    c.in.shrink_to_fit();
    c.lingering = true;
    c.drained = 0;
    c.deadline = Clock::now() + kLinger;
  }

  void refuse_head(Conn& c, int status, const std::string& sentence) {
    send_now(c.fd, status, sentence);
    linger(c);
  }

  // Parses what arrived; hands a complete head to the workers.
  void process(int fd) {
    Conn& c = *conns[fd];
    HeadResult r = c.reader.next(c.in, c.head);
    if (r.status == HeadStatus::NeedMore) return;
    if (r.status == HeadStatus::Bad) return refuse_head(c, r.http_status, r.message);
    c.consumed = r.consumed;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    head_bytes -= c.in.size();
    std::unique_ptr<Conn> owned = std::move(conns[fd]);
    conns.erase(fd);
    {
      std::lock_guard lock(mu);
      work.push_back(std::move(owned));
    }
    work_cv.notify_one();
  }

  void on_readable(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    Conn& c = *it->second;
    char buf[kReadChunk];
    size_t round = 0;
    while (round < 4 * kReadChunk) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return forget(fd);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return forget(fd);
      }
      round += static_cast<size_t>(n);
      if (c.lingering) {
        c.drained += static_cast<size_t>(n);
        if (c.drained > kMaxLingerBytes) return forget(fd);
        continue;
      }
      if (!c.started) {
        c.started = true;
        c.deadline = Clock::now() + limits.head_timeout;
      }
      c.in.append(buf, static_cast<size_t>(n));
      head_bytes += static_cast<size_t>(n);
      if (head_bytes > limits.head_budget) return refuse_head(c, 503, "The server is busy; try again.");
      // Stop reading once a head is complete: the rest is its body, read by the worker.
      HeadResult r = c.reader.next(c.in, c.head);
      if (r.status == HeadStatus::Bad) return refuse_head(c, r.http_status, r.message);
      if (r.status == HeadStatus::Done) {
        c.reader.reset();
        break;
      }
    }
    if (!c.lingering) process(fd);
  }

  void accept_all() {
    while (true) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (registry->size() >= limits.max_connections || !registry->add(fd)) {
        ::close(fd);
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->reader = HeadReader(limits.head);
      c->deadline = Clock::now() + limits.head_timeout;
      watch(std::move(c));
    }
  }

  void take_returned() {
    std::deque<std::unique_ptr<Conn>> back;
    {
      std::lock_guard lock(mu);
      back.swap(returned);
    }
    for (auto& c : back) {
      int fd = c->fd;
      bool pending = !c->in.empty() && !c->lingering;
      watch(std::move(c));
      if (pending && conns.count(fd)) process(fd);  // a pipelined request already arrived
    }
  }

  void expire() {
    auto now = Clock::now();
    std::vector<int> due;
    for (auto& [fd, c] : conns) {
      if (now >= c->deadline) due.push_back(fd);
    }
    for (int fd : due) {
      Conn& c = *conns[fd];
      if (!c.lingering && c.started) {
        refuse_head(c, 408, "The request's headers took too long to arrive.");
      } else {
        forget(fd);
      }
    }
  }

  void loop() {
    epoll_event events[256];
    auto next_expiry = Clock::now();
    while (!stopping.load()) {
      int n = ::epoll_wait(epoll_fd, events, 256, 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listen_fd) {
          accept_all();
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

  void serve(std::unique_ptr<Conn> c) {
    std::string leftover = c->in.substr(c->consumed);
    c->in.clear();
    c->in.shrink_to_fit();
    std::string message;
    auto framing = body_framing(c->head, &message);
    std::shared_ptr<Registry> reg = registry;
    Exchange ex(std::move(c->head), framing.value_or(BodyFraming{}), c->fd, std::move(leftover), limits,
                [reg](int fd) { reg->release(fd); });
    if (!framing) {
      ex.body_done_ = false;  // the body cannot be found, so the connection must end
      ex.send(Response::text(400, message));
    } else {
      try {
        handler(ex);
      } catch (...) {
        // A failed handler must still answer, and must not end the worker.
      }
      if (!ex.sent()) ex.send(Response::text(500, "The request failed."));
    }
    if (ex.streamed_) {
      c->fd = -1;  // the stream owns it now
      return;
    }
    if (ex.broken_) {
      close_conn(c);
      return;
    }
    c->head = RequestHead{};
    c->reader = HeadReader(limits.head);
    if (ex.keep_alive_ && !stopping.load()) {
      c->in = std::move(ex.in_);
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
    wake();
  }

  void worker() {
    while (true) {
      std::unique_ptr<Conn> c;
      {
        std::unique_lock lock(mu);
        work_cv.wait(lock, [this] { return stopping.load() || !work.empty(); });
        if (work.empty()) return;
        c = std::move(work.front());
        work.pop_front();
      }
      serve(std::move(c));
    }
  }
};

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
  m.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  m.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (int fd : {m.listen_fd, m.wake_fd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(m.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
  }
  m.loop_thread = std::thread([&m] { m.loop(); });
  for (int i = 0; i < std::max(1, m.limits.workers); ++i) m.workers.emplace_back([&m] { m.worker(); });
}

void Server::stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) return;
  if (m.loop_thread.joinable()) {
    m.wake();
    m.loop_thread.join();
  }
  m.registry->break_all();
  m.work_cv.notify_all();
  for (auto& t : m.workers) t.join();
  m.workers.clear();
  {
    std::lock_guard lock(m.mu);
    for (auto& c : m.work) m.close_conn(c);
    for (auto& c : m.returned) m.close_conn(c);
    m.work.clear();
    m.returned.clear();
  }
  for (int fd : {m.listen_fd, m.epoll_fd, m.wake_fd}) {
    if (fd >= 0) ::close(fd);
  }
  m.listen_fd = m.epoll_fd = m.wake_fd = -1;
}

size_t Server::open_connections() const { return impl_->registry->size(); }

}  // namespace quip::app::http
