// quipstack-test-server as the front end's end-to-end tests start it: one address line, real
// commands, and a clean exit when its standard input closes or it gets SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <httplib.h>

#include "support/temp_dir.h"

namespace {

// Runs the server program as a child process and talks to it through pipes and HTTP. The
// constructor forks, reads one line from the child and splits it into tag, address and two
// secrets. The write end of the child's input stays open in the struct, because closing it is what
// ends the server. wait_exit blocks until the child is gone, so a test has to trigger the stop
// first.
struct Server {
  pid_t pid = -1;
  int in = -1;
  std::string base, secret, asset_secret;
  int port = 0;

  explicit Server(const std::string& data) {
    int to_child[2], from_child[2];
    EXPECT_EQ(::pipe(to_child), 0);
    EXPECT_EQ(::pipe(from_child), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const char* exe = QUIP_TEST_SERVER_PATH;
      ::execl(exe, exe, "--data", data.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    // If the child dies early, read returns 0 and the line stays short, so the tag check fails and
    // the port stays 0.
    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    std::istringstream words(line);
    std::string tag;
    words >> tag >> base >> secret >> asset_secret;
    EXPECT_EQ(tag, "QUIPSTACK_SERVER") << line;
    // The scheme has a colon too, so the port follows the last one.
    auto colon = base.rfind(':');
    if (colon != std::string::npos) port = std::atoi(base.c_str() + colon + 1);
  }
  int wait_exit() {
    int st = 0;
    ::waitpid(pid, &st, 0);
    return st;
  }
};

TEST(TestServer, PrintsItsAddressServesAndStopsAtEndOfInput) {
  quip::test::TempDir data;
  Server s(data.path().string());
  ASSERT_GT(s.port, 0);
  EXPECT_EQ(s.base, "http://127.0.0.1:" + std::to_string(s.port));
  EXPECT_EQ(s.secret.size(), 64u);
  EXPECT_EQ(s.asset_secret.size(), 64u);
  EXPECT_NE(s.secret, s.asset_secret);
  httplib::Client client("127.0.0.1", s.port);
  httplib::Headers h = {{"x-quipstack-secret", s.secret}};
  auto r = client.Post("/cmd/bootstrap", h, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("\"platform\":\"linux\""), std::string::npos);
  ::close(s.in);
  int st = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(TestServer, StopsOnSigterm) {
  quip::test::TempDir data;
  Server s(data.path().string());
  ASSERT_GT(s.port, 0);
  ::kill(s.pid, SIGTERM);
  int st = s.wait_exit();
  // A process killed by the signal's default action would not count as exited, so this shows that
  // SIGTERM is handled.
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  ::close(s.in);
}

}  // namespace
