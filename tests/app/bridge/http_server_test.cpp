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
#include "support/raw_client.h"

namespace quip::app::http {
namespace {

using quip::test::body_of;
using quip::test::RawClient;

using Clock = std::chrono::steady_clock;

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
    RawClient r(port_);
    if (!r.ok()) return "";
    r.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return body_of(r.answer(10000));
  }

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::mutex mu_;
  std::string last_body_;
};

// A client that reuses a connection the server has just dropped loses its request, so a
// kept-alive answer says how long it stays open, short of the real limit; a closing one doesn't.
TEST_F(HttpServerTest, AKeptAliveAnswerSaysHowLongItIsKept) {
  ServerLimits limits;
  limits.idle_timeout = std::chrono::milliseconds(5'000);
  start(limits);
  struct Case {
    const char* connection;
    const char* expected;
  };
  for (const Case& c : {Case{"", "Keep-Alive: timeout=4\r\n"}, Case{"Connection: close\r\n", nullptr}}) {
    RawClient r(port_);
    ASSERT_TRUE(r.ok());
    r.send(std::string("GET / HTTP/1.1\r\nHost: x\r\n") + c.connection + "\r\n");
    std::string answer = r.answer(10000);
    ASSERT_EQ(body_of(answer), "ok") << answer;
    if (c.expected) {
      EXPECT_NE(answer.find(c.expected), std::string::npos) << answer;
    } else {
      EXPECT_EQ(answer.find("Keep-Alive"), std::string::npos) << answer;
    }
  }
}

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
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 640; ++i) {
      idle.push_back(std::make_unique<RawClient>(port_));
      if (i % 2) idle.back()->send("GET / HTTP/1.1\r\nHo");
    }
    while (!done.load()) {
      for (auto& c : idle) {
        if (c->read_now(4096) < 0) {
          c = std::make_unique<RawClient>(port_);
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
  RawClient kept(port_);
  for (int i = 0; i < 3; ++i) {
    kept.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(body_of(kept.answer(10000)), "ok");
  }
  done = true;
  flood.join();
  // The server held no more than its groups allow (and the one in the worker).
  EXPECT_LE(server_->open_connections(), limits.max_fresh + limits.max_kept + limits.max_trusted +
                                             limits.max_lingering + 1);
}

TEST_F(HttpServerTest, SlowBodiesAndSlowReadersLeaveTheWorkerFree) {
  // The held bodies wait for the whole test, which on a loaded machine outlasts the default stall
  // limit (a body dropped for stalling is another test's matter): here it is out of the way.
  ServerLimits limits;
  limits.stall_timeout = std::chrono::seconds(300);
  start(limits);
  std::vector<std::unique_ptr<RawClient>> bodies, readers;
  for (int i = 0; i < 10; ++i) {
    bodies.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(bodies.back()->send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nabc"));
    readers.push_back(std::make_unique<RawClient>(port_, 4096));
    ASSERT_TRUE(readers.back()->send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  // Every reader has its answer started and none has all of it.
  for (auto& r : readers) {
    long got = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got == 0 && std::chrono::steady_clock::now() < until) {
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
  EXPECT_EQ(body_of(bodies[3]->answer(10000)), "100000");
  std::lock_guard lock(mu_);
  EXPECT_EQ(last_body_, "abc" + std::string(100000 - 3, 'z'));
}

TEST_F(HttpServerTest, ABodyBufferFollowsWhatArrivedNotWhatWasDeclared) {
  start({});
  // Ten heads each declaring 200 MB, with ten bytes sent.
  std::vector<std::unique_ptr<RawClient>> bodies;
  for (int i = 0; i < 10; ++i) {
    bodies.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(bodies.back()->send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 200000000\r\n\r\n0123456789"));
  }
  EXPECT_EQ(ask(), "ok");  // every head above was taken before this one
  EXPECT_LE(server_->body_bytes_buffered(), size_t(10) << 16);
  // A body that grows holds about what came, and is whole at its end.
  RawClient grows(port_);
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
  EXPECT_EQ(body_of(grows.answer(10000)), "8000000");
  bodies.clear();
  for (int k = 0; k < 500 && server_->body_bytes_buffered() > 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server_->body_bytes_buffered(), 0u);
}

}  // namespace
}  // namespace quip::app::http
