// One process per user: the lock decides, a second start hands over its arguments, a stale
// socket is replaced, a closed instance frees the place for a restart, and the folder must be
// private.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "linux/instance/single_instance.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;

namespace quip::shell {
namespace {

namespace fs = std::filesystem;

// Runs the GLib main loop until `done` or a few seconds pass.
void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
}

TEST(SingleInstance, SecondStartHandsOverItsArguments) {
  test::TempDir tmp;
  fs::path dir = tmp / "instance";
  auto first = SingleInstance::acquire(dir);
  ASSERT_THAT(first, IsOk());
  ASSERT_EQ(first->role(), SingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<HandOver> got;
  first->listen([&](HandOver h) { got.push_back(std::move(h)); });

  // The second start runs in another process, as it would for real.
  pid_t child = fork();
  if (child == 0) {
    auto second = SingleInstance::acquire(dir);
    if (!second.ok() || second->role() != SingleInstance::Role::Secondary) _exit(3);
    auto sent = second->hand_over({{"/usr/bin/quipstack", "quipstack://join/abc", "\xC3\xA9"}, "/home/x"});
    _exit(sent.ok() ? 0 : 4);
  }
  spin_until([&] { return !got.empty(); });
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"/usr/bin/quipstack", "quipstack://join/abc", "\xC3\xA9"}));
  EXPECT_EQ(got[0].cwd, "/home/x");
}

TEST(SingleInstance, StaleSocketIsReplacedAndCloseFreesThePlace) {
  test::TempDir tmp;
  fs::path dir = tmp / "instance";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  // A socket file left by a process that died: bound, then closed without unlinking.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = (dir / "instance.sock").string();
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(s);
  ASSERT_TRUE(fs::exists(dir / "instance.sock"));

  auto first = SingleInstance::acquire(dir);
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(first->role(), SingleInstance::Role::Primary);
  auto again = SingleInstance::acquire(dir);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->role(), SingleInstance::Role::Secondary);
  first->close();
  auto after = SingleInstance::acquire(dir);
  ASSERT_THAT(after, IsOk());
  EXPECT_EQ(after->role(), SingleInstance::Role::Primary);
}

TEST(SingleInstance, RefusesAFolderThatIsNotPrivate) {
  test::TempDir tmp;
  fs::create_directory(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  auto linked = SingleInstance::acquire(tmp / "link");
  EXPECT_FALSE(linked.ok());
  test::write_file(tmp / "file", "x");
  EXPECT_FALSE(SingleInstance::acquire(tmp / "file").ok());
  // A folder open to others is closed down to the owner.
  fs::create_directory(tmp / "open");
  fs::permissions(tmp / "open", fs::perms::all, fs::perm_options::replace);
  auto opened = SingleInstance::acquire(tmp / "open");
  ASSERT_THAT(opened, IsOk());
  struct stat st {};
  stat((tmp / "open").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, HandOverWithoutARunningProcessFails) {
  test::TempDir tmp;
  auto first = SingleInstance::acquire(tmp / "i");
  ASSERT_THAT(first, IsOk());
  first->close();  // nobody listens now, but make a secondary by holding the lock elsewhere
  pid_t child = fork();
  if (child == 0) {
    auto holder = SingleInstance::acquire(tmp / "i");
    if (!holder.ok()) _exit(2);
    // Hold the lock but stop listening: a hand-over to us must fail, not hang.
    ::unlink((tmp / "i" / "instance.sock").c_str());
    sleep(5);
    _exit(0);
  }
  g_usleep(300000);
  auto second = SingleInstance::acquire(tmp / "i");
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(second->role(), SingleInstance::Role::Secondary);
  EXPECT_FALSE(second->hand_over({{"q"}, "/"}).ok());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace quip::shell
