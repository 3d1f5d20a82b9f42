// The front end's build step: a front end that does not build stops the application's build,
// rather than letting it embed an older page or the placeholder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace quip::shell {
namespace {

// Runs the front end's CMake build script on a throwaway npm package and checks that a failing npm
// build makes the script fail, with npm's own output still readable.
struct ScriptRun {
  int code = -1;
  std::string out;
};

ScriptRun build_ui(const std::filesystem::path& ui_dir) {
  // CMake reads -D definitions only if they come before -P; 2>&1 folds the error output into the
  // pipe read below.
  const std::string cmd = std::string("'") + QUIP_CMAKE_EXE + "' -DUI_DIR='" + ui_dir.string() +
                          "' -P '" + QUIP_BUILD_UI_SCRIPT + "' 2>&1";
  ScriptRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int status = pclose(p);
  // A child ended by a signal has no exit code, so it gets -1 and cannot pass for success.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(BuildUiScript, AFailingFrontEndBuildFailsTheBuild) {
  if (std::system("command -v npm >/dev/null 2>&1") != 0) GTEST_SKIP() << "npm is not installed";
  test::TempDir dir;
  struct Case {
    const char* script;
    bool fails;
  };
  for (const Case& c : {Case{"echo broken page >&2; exit 3", true}, Case{"echo built", false}}) {
    test::write_file(dir.path() / "package.json",
                     std::string("{\"name\":\"x\",\"private\":true,\"scripts\":{\"build\":\"") +
                         c.script + "\"}}");
    const ScriptRun r = build_ui(dir.path());
    SCOPED_TRACE(c.script);
    if (c.fails) {
      EXPECT_NE(r.code, 0) << r.out;
      // A non-zero code alone proves little, as a failed popen also leaves -1; the texts show that
      // the build really ran.
      EXPECT_NE(r.out.find("The front end did not build"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("broken page"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.code, 0) << r.out;
    }
  }
}

}  // namespace
}  // namespace quip::shell
