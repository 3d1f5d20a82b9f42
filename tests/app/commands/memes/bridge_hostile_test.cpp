// The loopback bridge against hostile local clients, over raw sockets: nothing is read before
// the secret is checked, heads and bodies are bounded in size and time, slow clients cannot
// stop commands, deep JSON is refused with a sentence, ranges are answered exactly, and answers
// are the same whatever Accept-Encoding says. The server's memory growth is measured per case.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bridge_fixture.h"

namespace quip::app::test {
namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of this process (the server runs in it), in bytes.
size_t resident_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

class Raw {
 public:
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { ::close(fd_); }
  bool ok() const { return ok_; }
  // False once the server closed or reset the connection.
  bool send(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Everything until the server closes, or until `ms` pass without a byte, or until one whole
  // answer (head and Content-Length body) has arrived.
  std::string answer(int ms = 5000) {
    std::string got;
    char buf[65536];
    while (true) {
      size_t head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        size_t cl = got.find("Content-Length: ");
        if (cl != std::string::npos && cl < head_end) {
          size_t len = std::stoull(got.substr(cl + 16));
          if (got.size() >= head_end + 4 + len) return got;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return got;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  // Bytes until `marker` has arrived, or `ms` pass.
  std::string read_until(std::string_view marker, int ms) {
    std::string got;
    char buf[4096];
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.find(marker) == std::string::npos && Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // True when the server closes the connection within `ms` (pending bytes are read and dropped).
  bool closed_within(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

int status_of(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
  return std::stoi(answer.substr(9, 3));
}

std::string body_of(const std::string& answer) {
  size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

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
    Raw raw(server_->port());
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
      answer = raw.answer();
      more.join();
    } else {
      answer = raw.answer();
    }
    EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 200);
    if (c.body) EXPECT_EQ(body_of(answer), c.body);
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
  std::vector<std::unique_ptr<Raw>> clients;
  std::vector<std::thread> pushers;
  std::string chunk(8u << 20, 'z');
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Raw>(server_->port()));
    std::string head = "POST /cmd/ingest_bytes HTTP/1.1\r\n" + host() +
                       "Content-Type: application/octet-stream\r\nContent-Length: 1073741824\r\n\r\n";
    clients.back()->send(head);
  }
  for (auto& c : clients) {
    EXPECT_EQ(status_of(c->answer()), 403);
    Raw* r = c.get();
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
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<Raw>(server_->port()));
    slow.back()->send("GET / HTTP/1.1\r\nHo");
  }
  std::vector<std::unique_ptr<Raw>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<Raw>(server_->port()));
    streams.back()->send("GET /events?secret=" + server_->secret() + " HTTP/1.1\r\n" + host() + "\r\n");
  }
  for (auto& s : streams) EXPECT_NE(s->read_until(": connected", 2000).find(": connected"), std::string::npos);
  for (int round = 0; round < 5; ++round) {
    auto t = Clock::now();
    Reply r = call("bootstrap");
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(Clock::now() - t, std::chrono::seconds(1));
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
  json meme = ingest(png_bytes(3, 3, 1, 2, 3));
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
  ingest(png_bytes(4, 4, 5, 6, 7));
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

}  // namespace
}  // namespace quip::app::test
