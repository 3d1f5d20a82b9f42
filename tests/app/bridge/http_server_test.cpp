// The HTTP layer on 127.0.0.1 with a handler of the test's own, over raw sockets: idle
// connections are held in bounded groups that close their oldest, so a request that arrives
// whole always gets in; slow bodies and slow readers move off the workers (one worker here, so
// any of them holding it would stop the next request); a body's buffer follows the bytes that
// arrived, never the length its head declares.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/http_server.h"

namespace quip::app::http {
namespace {

using Clock = std::chrono::steady_clock;

// One client connection; `rcvbuf` makes a small receive buffer (set before connecting, so the
// kernel does not grow it), for a reader that must stay slow.
class Raw {
 public:
  explicit Raw(int port, int rcvbuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  bool send(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Up to `max` bytes that are there now; -1 once the server closed.
  long read_now(size_t max) {
    std::string buf(max, '\0');
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n == 0) return -1;
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return n;
  }
  // One whole answer (head and Content-Length body), or what came before `ms` of silence or
  // the server's closing.
  std::string answer(int ms = 10000) {
    std::string got;
    char buf[65536];
    while (true) {
      size_t head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        size_t cl = got.find("Content-Length: ");
        if (cl != std::string::npos && cl < head_end && got.size() >= head_end + 4 + std::stoull(got.substr(cl + 16))) {
          return got;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return got;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

std::string body_of(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// A server with one worker: "/echo" answers its body's size, "/big" a 32 MiB answer, anything
// else "ok".
class HttpServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits) {
    limits.workers = 1;
    server_ = std::make_unique<Server>(limits, [this](Exchange& ex) {
      if (ex.head().path == "/echo") {
        ex.read_body(uint64_t(1) << 30, [this](Exchange& ex, Exchange::BodyStatus status, std::string body) {
          if (status != Exchange::BodyStatus::Ok) return ex.send(Response::text(400, "no body"));
          {
            std::lock_guard lock(mu_);
            last_body_ = body;
          }
          ex.send(Response::text(200, std::to_string(body.size())));
        });
        return;
      }
      if (ex.head().path == "/big") {
        Response r;
        r.body = std::string(32u << 20, 'b');
        return ex.send(std::move(r));
      }
      ex.send(Response::text(200, "ok"));
    });
    port_ = server_->bind_loopback();
    ASSERT_GT(port_, 0);
    server_->start();
  }
  void TearDown() override {
    if (server_) server_->stop();
  }
  // A whole request on a new connection; its answer's body, or "" when none came.
  std::string ask(const std::string& path = "/") {
    Raw r(port_);
    if (!r.ok()) return "";
    r.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return body_of(r.answer());
  }

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::mutex mu_;
  std::string last_body_;
};

TEST_F(HttpServerTest, IdleConnectionsCannotShutOutARequestThatArrivesWhole) {
  ServerLimits limits;
  limits.max_fresh = 64;
  limits.max_kept = 16;
  start(limits);
  // Ten times the group's bound of silent connections, each closed one opened again, and
  // half-sent heads among them.
  std::atomic<bool> done{false};
  std::atomic<long> reopened{0};
  std::thread flood([&] {
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 640; ++i) {
      idle.push_back(std::make_unique<Raw>(port_));
      if (i % 2) idle.back()->send("GET / HTTP/1.1\r\nHo");
    }
    while (!done.load()) {
      for (auto& c : idle) {
        if (c->read_now(4096) < 0) {
          c = std::make_unique<Raw>(port_);
          ++reopened;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (reopened.load() < 640) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ask(), "ok");
  }
  // A kept-alive connection that proved nothing is held among the kept ones; it still works.
  Raw kept(port_);
  for (int i = 0; i < 3; ++i) {
    kept.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(body_of(kept.answer()), "ok");
  }
  done = true;
  flood.join();
  // The server held no more than its groups allow (and the one in the worker).
  EXPECT_LE(server_->open_connections(), limits.max_fresh + limits.max_kept + limits.max_trusted +
                                             limits.max_lingering + 1);
}

TEST_F(HttpServerTest, SlowBodiesAndSlowReadersLeaveTheWorkerFree) {
  start({});
  std::vector<std::unique_ptr<Raw>> bodies, readers;
  for (int i = 0; i < 10; ++i) {
    bodies.push_back(std::make_unique<Raw>(port_));
    ASSERT_TRUE(bodies.back()->send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nabc"));
    readers.push_back(std::make_unique<Raw>(port_, 4096));
    ASSERT_TRUE(readers.back()->send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // Every reader has its answer started and none has all of it.
  for (auto& r : readers) {
    long got = 0;
    for (int k = 0; k < 200 && got == 0; ++k) {
      got = r->read_now(1024);
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(got, 0);
  }
  // With the only worker free, requests keep being answered while all of them are open.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ask(), "ok");
  for (auto& r : readers) EXPECT_GE(r->read_now(1024), 0);  // still open, still unfinished
  // A body that comes in the end is handed over whole.
  ASSERT_TRUE(bodies[3]->send(std::string(100000 - 3, 'z')));
  EXPECT_EQ(body_of(bodies[3]->answer()), "100000");
  std::lock_guard lock(mu_);
  EXPECT_EQ(last_body_, "abc" + std::string(100000 - 3, 'z'));
}

TEST_F(HttpServerTest, ABodyBufferFollowsWhatArrivedNotWhatWasDeclared) {
  start({});
  // Ten heads each declaring 200 MB, with ten bytes sent.
  std::vector<std::unique_ptr<Raw>> bodies;
  for (int i = 0; i < 10; ++i) {
    bodies.push_back(std::make_unique<Raw>(port_));
    ASSERT_TRUE(bodies.back()->send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 200000000\r\n\r\n0123456789"));
  }
  EXPECT_EQ(ask(), "ok");  // every head above was taken before this one
  EXPECT_LE(server_->body_bytes_buffered(), size_t(10) << 16);
  // A body that grows holds about what came, and is whole at its end.
  Raw grows(port_);
  ASSERT_TRUE(grows.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 8000000\r\n\r\n"));
  ASSERT_TRUE(grows.send(std::string(1000000, 'g')));
  size_t held = 0;
  for (int k = 0; k < 500 && held < 1000000; ++k) {
    held = server_->body_bytes_buffered();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(held, 1000000u);
  EXPECT_LE(held, size_t(10) * (1 << 16) + 2 * 1000000 + (1 << 16));
  ASSERT_TRUE(grows.send(std::string(7000000, 'g')));
  EXPECT_EQ(body_of(grows.answer()), "8000000");
  bodies.clear();
  for (int k = 0; k < 500 && server_->body_bytes_buffered() > 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server_->body_bytes_buffered(), 0u);
}

}  // namespace
}  // namespace quip::app::http
