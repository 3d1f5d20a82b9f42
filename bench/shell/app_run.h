// What the shell's benchmarks share to run the real application: an environment of its own
// under a scratch folder, a library of numbered memes for it to open, and reading its trace.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quip::bench {

// The lines of the file at `path` that contain `part`.
std::vector<std::string> lines_with(const std::string& path, const std::string& part);

// The environment the programs run in: HOME and the XDG folders inside `root`, so that the
// application finds the library made there and every run starts with the same empty caches.
std::vector<std::string> isolated_env(const std::filesystem::path& root);

// The library the application opens at start: `count` picture memes with their tags and
// memberships (5 tags and 1.5 memberships a meme), its first-run welcome done; false (with the
// reason on standard error) when it could not be made. A library filled once is kept under
// $QUIPSTACK_BENCH_FIXTURES (default /var/tmp/quipstack-bench-fixtures; "off" fills every time)
// and copied by later runs.
bool fill_library(const std::filesystem::path& app_data, int count);

// Ends the application started by quip::test::spawn as `pid` (the leader of its own process
// group) and waits until its web view's helper processes, in that group, have gone too (killed
// after 10 s): a helper still freeing a large page's memory would slow whatever runs next.
void end_app(int pid);

// A benchmark's main: `measure(memes, runs)` for each size of argv[2] (default 10,000, 100,000
// and 1,000,000) with argv[1] runs (default `default_runs`), under a private Xvfb, openbox and
// D-Bus session, the web engine as the tests run it; 1 as soon as one fails.
int run_sizes(int argc, char** argv, int default_runs, const std::function<bool(int memes, int runs)>& measure);

}  // namespace quip::bench
