// The tray over a private session bus with a stand-in StatusNotifierWatcher, and notifications
// through a stand-in notification server that records what it is sent.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <future>

#include "linux/desktop/notifications.h"
#include "linux/tray/tray.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "linux/tools/x_session/x_session.h"

using quip::test::IsOk;

namespace quip::shell {
namespace {

using namespace std::chrono_literals;

// Runs a command on a thread while this thread keeps serving the bus.
std::string call_while_serving(const std::string& cmd) {
  // The tray answers bus calls from this process's main loop, so running gdbus directly on this
  // thread would leave the call unanswered until it timed out.
  auto f = std::async(std::launch::async, [cmd] { return test::run_command(cmd); });
  // A zero wait only polls the future, which leaves the thread free to run the main loop between
  // checks. After 10 seconds the polling ends, but get() below still blocks until the command
  // exits.
  test::wait_for([&] { return f.wait_for(0ms) == std::future_status::ready; }, 10s);
  return f.get();
}

// Asks the bus daemon itself, which replies (true,) or (false,). If the call fails, its error text
// is discarded and the result is false, so this can be polled while a service is still starting.
bool name_on_bus(const std::string& name) {
  return test::run_command("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                           "--method org.freedesktop.DBus.NameHasOwner " + name + " 2>/dev/null")
             .find("true") != std::string::npos;
}

// A log that isn't there yet reads as empty, so a wait can poll it before the mock has written
// anything.
std::string file_text(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return "";
  return test::read_file(p);
}

// Fixture for tests that talk to mock services on the session bus. TearDown stops the mocks before
// the members are destroyed, so they end while the session they are connected to still exists.
class TrayDbus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override {
    for (pid_t p : mocks_) test::stop_child(p);
  }
  // Starts a python-dbusmock process and returns once it owns the given bus name, so callers can
  // use the service straight away. The pid is stored before the wait, so TearDown stops the
  // process even if the name never appears.
  pid_t start_mock(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "dbusmock", "--session"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t p = test::spawn(argv);
    mocks_.push_back(p);
    EXPECT_TRUE(test::wait_for([&] { return name_on_bus(name); }, 15s, false));
    return p;
  }
  test::XSession x_{test::XSession::Options{false, true}};
  test::TempDir tmp_;
  std::vector<pid_t> mocks_;
};

TEST_F(TrayDbus, RegistersWithTheWatcherAndServesItsMenu) {
  auto log = tmp_ / "watcher.log";
  start_mock({"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "-l",
              log.string()},
             "org.kde.StatusNotifierWatcher");
  // The bare mock has no methods of its own. This adds one that takes a string, returns nothing
  // and does nothing; without it the tray's registration would get an error reply, so it has to
  // come before Tray::build.
  test::run_command(
      "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher "
      "--method org.freedesktop.DBus.Mock.AddMethod org.kde.StatusNotifierWatcher RegisterStatusNotifierItem "
      "s '' '' >/dev/null");
  std::vector<std::string> chosen;
  int activations = 0;
  // Both callbacks capture locals by reference; those are declared before the tray and so outlive
  // it.
  auto tray = Tray::build("Quipstack", [&](const std::string& id) { chosen.push_back(id); }, [&] { ++activations; });
  ASSERT_THAT(tray, IsOk());
  Tray& t = **tray;
  ASSERT_TRUE(test::wait_for([&] { return t.registered_with_watcher(); }, 10s));
  EXPECT_FALSE(t.using_fallback_icon());
  // The mock logs each call with its arguments, which shows that the tray registered under its own
  // bus name.
  EXPECT_NE(file_text(log).find("RegisterStatusNotifierItem \"" + t.bus_name() + "\""), std::string::npos)
      << file_text(log);

  std::string dest = "--dest " + t.bus_name();
  std::string props = call_while_serving("gdbus call --session " + dest +
                                         " --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.GetAll "
                                         "org.kde.StatusNotifierItem");
  EXPECT_NE(props.find("'Id': <'main'>"), std::string::npos) << props;
  EXPECT_NE(props.find("'Menu': <objectpath '/MenuBar'>"), std::string::npos) << props;
  EXPECT_NE(props.find("'ItemIsMenu': <false>"), std::string::npos) << props;
  EXPECT_NE(props.find("'Quipstack'"), std::string::npos) << props;

  // The arguments ask for the root item 0, up to 10 levels down, with an empty name list meaning
  // all properties.
  std::string layout = call_while_serving("gdbus call --session " + dest +
                                          " --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 10 []");
  // Items in order, with their ids and labels; the separator has none.
  size_t open = layout.find("'x-quipstack-id': <'open'>");
  size_t drop = layout.find("'x-quipstack-id': <'drop'>");
  size_t save = layout.find("'x-quipstack-id': <'save'>");
  size_t sep = layout.find("'type': <'separator'>");
  size_t quit = layout.find("'x-quipstack-id': <'quit'>");
  ASSERT_NE(open, std::string::npos) << layout;
  EXPECT_TRUE(open < drop && drop < save && save < sep && sep < quit) << layout;
  EXPECT_NE(layout.find("'Open Quipstack'"), std::string::npos);
  EXPECT_NE(layout.find("'Drop a meme\u2026'"), std::string::npos) << layout;
  // GVariant text puts a string holding an apostrophe in double quotes, unlike the other labels.
  EXPECT_NE(layout.find("\"Save what's on the clipboard\""), std::string::npos) << layout;
  EXPECT_NE(layout.find("'Quit'"), std::string::npos);

  // Six clicks must give only four choices: the separator and the id 9, beyond the five entries,
  // choose nothing.
  for (int id : {1, 2, 3, 4, 5, 9}) {
    call_while_serving("gdbus call --session " + dest + " --object-path /MenuBar --method com.canonical.dbusmenu.Event " +
                       std::to_string(id) + " clicked '<0>' 0");
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "drop", "save", "quit"}));
  // A left click on the icon is Activate; the secondary button and hovering do nothing.
  call_while_serving("gdbus call --session " + dest +
                     " --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.SecondaryActivate 0 0");
  // Checked before Activate is sent, so a count wrongly raised by the secondary button can't pass
  // for the real activation.
  EXPECT_EQ(activations, 0);
  call_while_serving("gdbus call --session " + dest +
                     " --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0");
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(chosen.size(), 4u);
}

TEST_F(TrayDbus, FallsBackToAStatusIconWithoutAWatcher) {
  // No mock is started here, so nothing owns the watcher's name on the private bus.
  auto tray = Tray::build("Quipstack", [](const std::string&) {}, [] {});
  ASSERT_THAT(tray, IsOk());
  EXPECT_TRUE(test::wait_for([&] { return (*tray)->using_fallback_icon(); }, 5s));
  EXPECT_FALSE((*tray)->registered_with_watcher());
}

TEST_F(TrayDbus, NotificationsReachTheNotificationServer) {
  auto log = tmp_ / "notify.log";
  // The template brings its own bus name, object path and methods, so no AddMethod call is needed
  // as for the watcher.
  start_mock({"-t", "notification_daemon", "-l", log.string()}, "org.freedesktop.Notifications");
  EXPECT_TRUE(notification_service_present());
  send_notification("Quipstack", "Saved 3 memes from the web");
  send_notification("Quipstack couldn't save that", "The clipboard is empty.");
  // This body is sent last, so the log is read only once the second notification has arrived.
  ASSERT_TRUE(test::wait_for([&] { return file_text(log).find("The clipboard is empty.") != std::string::npos; }, 10s))
      << file_text(log);
  std::string text = file_text(log);
  // The logged arguments are, in order, the application name, 0 for replacing no earlier
  // notification, the icon name, the title and the body.
  EXPECT_NE(text.find("\"Quipstack\" 0 \"meme.vintrel.app\" \"Quipstack\" \"Saved 3 memes from the web\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"Quipstack couldn't save that\" \"The clipboard is empty.\""), std::string::npos) << text;
}

TEST_F(TrayDbus, ANotificationWithoutAServerIsDropped) {
  EXPECT_FALSE(notification_service_present());
  send_notification("Quipstack", "nobody listens");  // must not block or fail loudly
  // Keeps the main loop running briefly, so that a late error reply would be handled within this
  // test.
  test::wait_for([] { return false; }, 200ms);
}

}  // namespace
}  // namespace quip::shell
