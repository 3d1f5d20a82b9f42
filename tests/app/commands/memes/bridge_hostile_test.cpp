// The loopback bridge against hostile local clients, over raw sockets: nothing is read before
// the secret is checked, heads and bodies are bounded in size and time, slow clients cannot
// stop commands (thousands of idle connections, slow readers of a large asset, slow bodies),
// deep JSON is refused with a sentence, ranges are answered exactly, and answers are the same
// whatever Accept-Encoding says. The server's memory growth is measured per case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "bridge_fixture.h"
#include "support/proc_status.h"
#include "support/raw_client.h"

namespace quip::app::test {
namespace {

using quip::test::body_of;
// The server runs in this process: its resident memory is the server's growth.
using quip::test::resident_bytes;
using quip::test::RawClient;
using quip::test::status_of;

namespace fs = std::filesystem;

class HostileBridge : public BridgeFixture {
 protected:
  void configure(BridgeOptions& options) override {
    options.limits.head_timeout = std::chrono::milliseconds(1000);
    options.limits.idle_timeout = std::chrono::milliseconds(1000);
    options.limits.stall_timeout = std::chrono::milliseconds(1000);
  }

 public:
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"; }
  std::string secret() const { return "x-quipstack-secret: " + server_->secret() + "\r\n"; }
};

TEST_F(HostileBridge, TableOfHostileRequests) {
  struct Case {
    const char* label;
    std::function<std::string(HostileBridge&)> head;  // what is sent at once
    std::string trickle;                               // then a byte of this every 300 ms
    std::string then;                                  // or this much more at once, ignoring refusals
    int status;
    const char* body;  // the sentence, or nullptr when any text will do
  };
  std::string big_block = std::string(2 << 20, 'h');
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "x-h" + std::to_string(i) + ": 1\r\n";
  std::string json17(17u << 20, ' ');
  const std::vector<Case> cases = {
      {"no secret, 1 GiB declared",
       [](HostileBridge& t) {
         return "POST /cmd/bootstrap HTTP/1.1\r\n" + t.host() + "Content-Length: 1073741824\r\n\r\n";
       },
       "", "", 403, "Forbidden"},
      {"secret, JSON command, 1 GiB declared",
       [](HostileBridge& t) {
         return "POST /cmd/set_setting HTTP/1.1\r\n" + t.host() + t.secret() +
                "Content-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n";
       },
       "", "", 413, "The request is too large: at most 16 MiB for this command."},
      {"secret, raw ingest over its limit",
       [](HostileBridge& t) {
         return "POST /cmd/ingest_bytes HTTP/1.1\r\n" + t.host() + t.secret() +
                "Content-Type: application/octet-stream\r\nContent-Length: 209715201\r\n\r\n";
       },
       "", "", 413, "The request is too large: at most 200 MiB for this command."},
      {"10,000 headers", [&](HostileBridge& t) { return "GET / HTTP/1.1\r\n" + t.host() + many + "\r\n"; }, "", "",
       431, "The request has more than 100 headers."},
      {"2 MiB header block",
       [&](HostileBridge& t) { return "GET / HTTP/1.1\r\n" + t.host() + "x-big: " + big_block + "\r\n\r\n"; }, "",
       "", 431, "A request header is longer than 1,048,576 bytes."},
      {"chunked past its limit",
       [](HostileBridge& t) {
         return "POST /cmd/set_setting HTTP/1.1\r\n" + t.host() + t.secret() +
                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1100000\r\n";
       },
       "", json17, 413, "The request is too large: at most 16 MiB for this command."},
      {"chunked without end",
       [](HostileBridge& t) {
         return "POST /cmd/set_setting HTTP/1.1\r\n" + t.host() + t.secret() +
                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n";
       },
       "", "", 408, "The request's body arrived too slowly."},
      {"slow headers", [](HostileBridge&) { return std::string("GET / HTTP/1.1\r\n"); }, "Host: 127.0.0.1", "", 408,
       "The request's headers took too long to arrive."},
      {"slow body",
       [](HostileBridge& t) {
         return "POST /cmd/set_setting HTTP/1.1\r\n" + t.host() + t.secret() +
                "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
       },
       "\"key\": 1,", "", 408, "The request's body arrived too slowly."},
      {"two Host headers", [](HostileBridge& t) { return "GET / HTTP/1.1\r\n" + t.host() + t.host() + "\r\n"; }, "",
       "", 400, "The request names more than one host."},
      {"no Host", [](HostileBridge&) { return std::string("GET / HTTP/1.1\r\n\r\n"); }, "", "", 421, nullptr},
      {"both length and chunked",
       [](HostileBridge& t) {
         return "POST /cmd/bootstrap HTTP/1.1\r\n" + t.host() + t.secret() +
                "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n";
       },
       "", "", 400, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    size_t before = resident_bytes();
    RawClient raw(server_->port());
    ASSERT_TRUE(raw.ok());
    raw.send(c.head(*this));
    std::string answer;
    if (!c.trickle.empty()) {
      // A byte every 300 ms: the time limit must end it, whatever still comes.
      for (size_t i = 0; i < 20 && answer.empty(); ++i) {
        raw.send(c.trickle.substr(i % c.trickle.size(), 1));
        answer = raw.answer(300);
      }
    } else if (!c.then.empty()) {
      std::thread more([&] { raw.send(c.then); });
      answer = raw.answer(5000);
      more.join();
    } else {
      answer = raw.answer(5000);
    }
    EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 200);
    if (c.body) { EXPECT_EQ(body_of(answer), c.body); }
    EXPECT_TRUE(raw.closed_within(3000));
    size_t after = resident_bytes();
    EXPECT_LT(after > before ? after - before : 0, size_t(64) << 20);
  }
  // The server still answers.
  EXPECT_EQ(call("bootstrap").status, 200);
}

TEST_F(HostileBridge, NoBodyByteIsReadBeforeTheSecretIsChecked) {
  // Three clients without the secret each announce 1 GiB and start sending: all are refused at
  // once, and memory stays flat however much they push.
  size_t before = resident_bytes();
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::thread> pushers;
  std::string chunk(8u << 20, 'z');
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawClient>(server_->port()));
    std::string head = "POST /cmd/ingest_bytes HTTP/1.1\r\n" + host() +
                       "Content-Type: application/octet-stream\r\nContent-Length: 1073741824\r\n\r\n";
    clients.back()->send(head);
  }
  for (auto& c : clients) {
    EXPECT_EQ(status_of(c->answer(5000)), 403);
    RawClient* r = c.get();
    pushers.emplace_back([r, &chunk] {
      for (int k = 0; k < 16 && r->send(chunk); ++k) {
      }
    });
  }
  for (auto& t : pushers) t.join();
  size_t after = resident_bytes();
  EXPECT_LT(after > before ? after - before : 0, size_t(64) << 20);
}

TEST_F(HostileBridge, CommandsAreAnsweredWhile200SlowConnectionsAndEventStreamsAreOpen) {
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<RawClient>(server_->port()));
    slow.back()->send("GET / HTTP/1.1\r\nHo");
  }
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<RawClient>(server_->port()));
    streams.back()->send("GET /events?secret=" + server_->secret() + " HTTP/1.1\r\n" + host() + "\r\n");
  }
  for (auto& s : streams) EXPECT_NE(s->read_until(": connected", 2000).find(": connected"), std::string::npos);
  // Answered while they are all held (how quickly is bench_bridge_load's to measure).
  for (int round = 0; round < 5; ++round) {
    Reply r = call("bootstrap");
    EXPECT_EQ(r.status, 200);
    // Keep the slow ones trickling.
    for (auto& s : slow) s->send("s");
  }
}

TEST_F(HostileBridge, DeepJsonIsRefusedWithASentence) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  std::string setting = "{\"key\":\"deep\",\"value\":" + deep + "}";
  httplib::Headers h = {{"x-quipstack-secret", server_->secret()}};
  auto r = client_->Post("/cmd/set_setting", h, setting, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "That data is nested too deeply.");
  std::string binder = "{\"binder\":{\"id\":\"b1\",\"name\":\"Deep\",\"members\":" + deep + "}}";
  r = client_->Post("/cmd/upsert_binder", h, binder, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, "That data is nested too deeply.");
  // 500 levels are still data.
  std::string fine = "{\"key\":\"nested\",\"value\":" + std::string(500, '[') + std::string(500, ']') + "}";
  r = client_->Post("/cmd/set_setting", h, fine, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

TEST_F(HostileBridge, RangesAreAnsweredExactly) {
  json meme = ingest(make_png(3, 3, pack_rgba(1, 2, 3)));
  std::string path = meme["path"];
  std::string whole = quip::test::read_file(path);
  const std::string size = std::to_string(whole.size());
  std::string url = "/asset/" + server_->asset_secret() + "/" + httplib::detail::encode_query_param(path);
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  } cases[] = {
      {"bytes=0-", 206, whole, "bytes 0-" + std::to_string(whole.size() - 1) + "/" + size},
      {"bytes=-4", 206, whole.substr(whole.size() - 4), "bytes " + std::to_string(whole.size() - 4) + "-" +
                                                            std::to_string(whole.size() - 1) + "/" + size},
      {"bytes=" + size + "-", 416, "The requested range is outside the file.", "bytes */" + size},
      {"bytes=1000000-2000000", 416, "The requested range is outside the file.", "bytes */" + size},
      {"bytes=0-3,2-9", 206, whole.substr(0, 10), "bytes 0-9/" + size},
      {"bytes=0-1,20-30", 200, whole, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = client_->Get(url.c_str(), httplib::Headers{{"Range", c.range}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(r->get_header_value("Content-Range"), c.content_range);
  }
  std::string overlapping = "bytes=0-5";
  for (int i = 0; i < 900; ++i) overlapping += ",0-" + std::to_string(whole.size() - 1);
  auto r = client_->Get(url.c_str(), httplib::Headers{{"Range", overlapping}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.size(), whole.size());
}

TEST_F(HostileBridge, AnswersAreTheSameWithAndWithoutAcceptEncoding) {
  ingest(make_png(4, 4, pack_rgba(5, 6, 7)));
  httplib::Headers plain = {{"x-quipstack-secret", server_->secret()}};
  httplib::Headers asks = {{"x-quipstack-secret", server_->secret()}, {"Accept-Encoding", "gzip, deflate, br"}};
  auto a = client_->Post("/cmd/bootstrap", plain, "{}", "application/json");
  auto b = client_->Post("/cmd/bootstrap", asks, "{}", "application/json");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, b->body);
  EXPECT_FALSE(b->has_header("Content-Encoding"));
  EXPECT_EQ(a->get_header_value("Content-Length"), b->get_header_value("Content-Length"));
}

TEST_F(HostileBridge, HeaderValuesOfOneMebibytePassAndLongerOnesGetASentence) {
  std::string value(1 << 20, 'a');
  httplib::Headers h = {{"x-quipstack-secret", server_->secret()}, {"x-filler", value}};
  auto r = client_->Post("/cmd/bootstrap", h, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  h = {{"x-quipstack-secret", server_->secret()}, {"x-filler", value + "a"}};
  r = client_->Post("/cmd/bootstrap", h, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 431);
  EXPECT_EQ(r->body, "A request header is longer than 1,048,576 bytes.");
}

// The server's own time limits (10 s): what holds slow clients off is where they are served,
// not how soon they are cut off.
class LoadedBridge : public HostileBridge {
 protected:
  // These tests check that commands are answered while the load is held, and before it ends;
  // how quickly is bench_bridge_load's to measure (a timed check here fails on a busy machine).
  void configure(BridgeOptions&) override {}
};

TEST_F(LoadedBridge, CommandsAreAnsweredWhile5000IdleConnectionsAreHeld) {
  // The server raised this process's soft limit as it started; the clients' descriptors live
  // here too.
  rlimit rl{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_cur < 5000 + 2000) {
    GTEST_SKIP() << "this process may open only " << rl.rlim_cur << " files; 7,000 are needed";
  }
  std::atomic<bool> done{false};
  std::atomic<long> reopened{0};
  std::thread flood([&] {
    // 5,000 connections that send nothing (every tenth half a head), each closed one opened
    // again at once.
    std::vector<std::unique_ptr<RawClient>> idle;
    std::vector<pollfd> fds;
    for (int i = 0; i < 5000; ++i) {
      idle.push_back(std::make_unique<RawClient>(server_->port()));
      if (i % 10 == 0) idle.back()->send("GET / HTTP/1.1\r\nHo");
    }
    while (!done.load()) {
      fds.clear();
      for (auto& c : idle) fds.push_back({c->fd(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < idle.size(); ++i) {
        if (fds[i].revents && idle[i]->read_now(4096) < 0) {
          idle[i] = std::make_unique<RawClient>(server_->port());
          ++reopened;
        }
      }
    }
  });
  while (reopened.load() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Each call on a connection of its own, as a page that opens a new one.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(call("bootstrap").status, 200);
  }
  // A page's kept-alive connection stays through the flood.
  httplib::Client kept("127.0.0.1", server_->port());
  kept.set_keep_alive(true);
  httplib::Headers h = {{"x-quipstack-secret", server_->secret()}};
  for (int i = 0; i < 5; ++i) {
    auto r = kept.Post("/cmd/bootstrap", h, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_GT(reopened.load(), 5000);  // the flood went on all the while
  done = true;
  flood.join();
}

TEST_F(LoadedBridge, CommandsAreAnsweredWhile100SlowReadersAnd100SlowBodiesAreOpen) {
  const size_t size = 30u << 20;
  fs::path big = state_->media_dir / "big.bin";
  quip::test::write_file(big, std::string(size, 'm'));
  std::string asset = "GET /asset/" + server_->asset_secret() + "/" + httplib::detail::encode_query_param(big.string()) +
                      " HTTP/1.1\r\n" + host() + "\r\n";
  std::vector<std::unique_ptr<RawClient>> readers, bodies;
  for (int i = 0; i < 100; ++i) {
    readers.push_back(std::make_unique<RawClient>(server_->port(), 16 * 1024));
    ASSERT_TRUE(readers.back()->send(asset));
    bodies.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(bodies.back()->send("POST /cmd/set_setting HTTP/1.1\r\n" + host() + secret() +
                                    "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{"));
  }
  // Readers take ~150 KB/s each and bodies come a byte every 100 ms, until the end.
  std::atomic<bool> done{false};
  std::vector<size_t> received(readers.size(), 0);
  std::vector<bool> reader_closed(readers.size(), false), body_answered(bodies.size(), false);
  std::atomic<int> started{0};
  std::mutex mu;
  std::thread pace([&] {
    while (!done.load()) {
      {
        std::lock_guard lock(mu);
        for (size_t i = 0; i < readers.size(); ++i) {
          long n = reader_closed[i] ? 0 : readers[i]->read_now(15000);
          if (n < 0) reader_closed[i] = true;
          if (n > 0 && received[i] == 0) ++started;
          if (n > 0) received[i] += static_cast<size_t>(n);
        }
        for (size_t i = 0; i < bodies.size(); ++i) {
          if (bodies[i]->read_now(4096) != 0) body_answered[i] = true;
          bodies[i]->send(" ");
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Every reader's answer has begun: all of them have been through a worker.
  for (int k = 0; k < 300 && started.load() < 100; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(started.load(), 100);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(call("bootstrap").status, 200);
  }
  // The commands came first: no slow body has been answered, no reader has finished.
  done = true;
  pace.join();
  for (size_t i = 0; i < readers.size(); ++i) {
    EXPECT_FALSE(reader_closed[i]) << i;
    EXPECT_LT(received[i], size) << i;
    EXPECT_FALSE(body_answered[i]) << i;
  }
}

TEST_F(LoadedBridge, BodiesDeclaredButNotSentTakeNoMemory) {
  size_t before = resident_bytes();
  std::vector<std::unique_ptr<RawClient>> bodies;
  for (int i = 0; i < 10; ++i) {
    bodies.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(bodies.back()->send("POST /cmd/ingest_bytes HTTP/1.1\r\n" + host() + secret() +
                                    "Content-Type: application/octet-stream\r\nContent-Length: 200000000\r\n\r\n"
                                    "0123456789"));
  }
  // Their heads came before this call's, so their bodies are being read when it is answered.
  EXPECT_EQ(call("bootstrap").status, 200);
  EXPECT_EQ(call("bootstrap").status, 200);
  size_t after = resident_bytes();
  EXPECT_LT(after > before ? after - before : 0, size_t(64) << 20);  // 2 GB when sized by the heads
  // Each is still waiting for its body, not refused.
  for (auto& b : bodies) EXPECT_EQ(b->read_now(4096), 0);
}

}  // namespace
}  // namespace quip::app::test
