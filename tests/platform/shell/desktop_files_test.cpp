// The desktop entry, the scheme registration as `gio mime` reads it, and the autostart entry.
#include <gtest/gtest.h>

#include <cstdio>

#include "linux/desktop/desktop_files.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::IsOk;

namespace quip::shell {
namespace {

// Checks desktop integration by writing real entries into a throwaway environment and reading them
// back, as text and through the gio command. This helper runs a shell command and gathers its
// standard output, and the scheme test uses it to ask gio which entry handles each link. A test's
// IsolatedEnv has to exist before any registration or autostart call, because the written paths
// are expected under its folders.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(DesktopFiles, ExecQuoting) {
  EXPECT_EQ(desktop_exec_quote("/usr/bin/quipstack"), "/usr/bin/quipstack");
  EXPECT_EQ(desktop_exec_quote("/opt/My App/quipstack"), "\"/opt/My App/quipstack\"");
  // Inside quotes a dollar sign needs a backslash, and the entry's own string escaping doubles
  // that backslash, so a$b is written as a\\$b.
  EXPECT_EQ(desktop_exec_quote("/opt/a$b"), "\"/opt/a\\\\$b\"");
  // A percent sign starts a field code such as %u, so a literal one is doubled.
  EXPECT_EQ(desktop_exec_quote("/opt/100%"), "\"/opt/100%%\"");
}

TEST(DesktopFiles, RegistersBothSchemes) {
  test::IsolatedEnv env;
  // The desktop reads an entry only when its program exists.
  auto exe = env.root() / "quip stack" / "quipstack";
  // The space in the folder name forces the quoted Exec value checked below.
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::copy_file("/bin/true", exe);
  auto reg = register_link_schemes(exe.string());
  ASSERT_THAT(reg, IsOk());
  auto entry = test::read_file(env.data_home() / "applications" / "meme.vintrel.app.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quipstack;x-scheme-handler/jestfolio;"), std::string::npos);
  EXPECT_NE(entry.find("Exec=\"" + exe.string() + "\" %u"), std::string::npos);
  for (const char* scheme : {"quipstack", "jestfolio"}) {
    SCOPED_TRACE(scheme);
    std::string out = run(std::string("gio mime x-scheme-handler/") + scheme + " 2>&1");
    // The match needs gio's untranslated wording, curly quotes included.
    EXPECT_NE(out.find("Default application for “x-scheme-handler/" + std::string(scheme) + "”: meme.vintrel.app.desktop"),
              std::string::npos)
        << out;
  }
}

TEST(DesktopFiles, AutostartEntry) {
  test::IsolatedEnv env;
  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_THAT(autostart_enable("/usr/bin/quipstack"), IsOk());
  EXPECT_TRUE(autostart_is_enabled());
  auto text = test::read_file(autostart_entry_path());
  EXPECT_NE(text.find("Exec=/usr/bin/quipstack --background\n"), std::string::npos);
  EXPECT_EQ(autostart_entry_path(), env.root() / "config" / "autostart" / "meme.vintrel.app.desktop");
  ASSERT_THAT(autostart_disable(), IsOk());
  EXPECT_FALSE(autostart_is_enabled());
  EXPECT_THAT(autostart_disable(), IsOk());  // already off
}

}  // namespace
}  // namespace quip::shell
