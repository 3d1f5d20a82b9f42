// The POSIX file layer: the durable write failing at each of its steps through the fault hook,
// the copy's kernel and fallback paths, and the owning descriptor.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/posix_file.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip {
namespace {

namespace fs = std::filesystem;

const char* step_name(FileStep s) {
  switch (s) {
    case FileStep::Write: return "write";
    case FileStep::Fsync: return "fsync";
    case FileStep::Rename: return "rename";
  }
  return "?";
}

// Arms the hook for one test: records every step and fails the `nth` (from 1) of `step`.
class FaultPlan {
 public:
  // The hook holds a pointer to this object, so the plan must stay where it was built, and its
  // destructor removes the hook. Only calls of the chosen step are counted, and one of them fails:
  // with Write, 2, EIO the first write passes, the second gets EIO and a third would pass again.
  FaultPlan(FileStep step, int nth, int err) {
    set_file_fault_hook_for_testing([this, step, nth, err](FileStep s) {
      seen_.push_back(s);
      if (s != step) return 0;
      return ++count_ == nth ? err : 0;
    });
  }
  // The count is raised before it is compared, so it never equals 0: this plan records steps and
  // fails none.
  FaultPlan() : FaultPlan(FileStep::Write, 0, 0) {}
  ~FaultPlan() { set_file_fault_hook_for_testing({}); }
  std::string trace() const {
    std::string out;
    for (FileStep s : seen_) out += std::string(out.empty() ? "" : " ") + step_name(s);
    return out;
  }

 private:
  std::vector<FileStep> seen_;
  int count_ = 0;
};

// Directory order is unspecified, so comparing the result with a fixed list works here because at
// most one name is expected.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

// The new content arrives in three writes, so each of them can be the one that fails.
Status write_three_pieces(const fs::path& target) {
  // A failed piece returns from the callback at once, so the pieces after it are not written.
  return write_through_temp(unique_temp_path(target), target, [](int fd) -> Status {
    for (std::string_view piece : {"new ", "con", "tent"}) QUIP_CHECK(write_all(fd, piece));
    return ok_status();
  });
}

TEST(DurableWrite, StepsInOrder) {
  test::TempDir dir;
  FaultPlan plan;
  ASSERT_THAT(write_three_pieces(dir / "meme.png"), IsOk());
  // The first fsync flushes the file before the rename makes it visible under its final name. The
  // second comes after the rename and flushes the folder that records the name.
  EXPECT_EQ(plan.trace(), "write write write fsync rename fsync");
  EXPECT_EQ(test::read_file(dir / "meme.png"), "new content");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"meme.png"});
}

TEST(DurableWrite, AFailureAtAnyStepLeavesTheOldFileAndNoPart) {
  struct Case {
    const char* label;
    FileStep step;
    int nth;
    int err;
  };
  // These cases end at the rename, up to which the old file can still be kept. The fsync after it
  // has a test of its own.
  const Case cases[] = {
      {"first write, disk full", FileStep::Write, 1, ENOSPC},
      {"second write, I/O error", FileStep::Write, 2, EIO},
      {"last write, disk full", FileStep::Write, 3, ENOSPC},
      {"flush of the file", FileStep::Fsync, 1, EIO},
      {"rename into place", FileStep::Rename, 1, EIO},
  };
  for (const Case& c : cases) {
    for (bool had_old : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (had_old ? ", replacing a file" : ", a new file"));
      test::TempDir dir;
      const fs::path target = dir / "meme.png";
      if (had_old) test::write_file(target, "old content");
      Status st = ok_status();
      {
        // The inner block removes the hook before the results are examined.
        FaultPlan plan(c.step, c.nth, c.err);
        st = write_three_pieces(target);
      }
      ASSERT_THAT(st, ErrorIs(std::strerror(c.err))) << "the system's own words reach the caller";
      if (had_old) {
        EXPECT_EQ(test::read_file(target), "old content");
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"meme.png"});
      } else {
        EXPECT_TRUE(folder_names(dir.path()).empty()) << "neither a part file nor a half file";
      }
    }
  }
}

TEST(DurableWrite, AFolderThatCannotBeFlushedAfterTheRenameKeepsTheNewFile) {
  test::TempDir dir;
  test::write_file(dir / "meme.png", "old content");
  // The second fsync is the folder's. By then the rename has replaced the old file, so the write
  // reports success instead of an error.
  FaultPlan plan(FileStep::Fsync, 2, EIO);
  ASSERT_THAT(write_three_pieces(dir / "meme.png"), IsOk());
  EXPECT_EQ(test::read_file(dir / "meme.png"), "new content");
}

// A copy into a durable write fails like a write: the kernel copy asks the same hook.
TEST(DurableWrite, ACopyLandsWholeOrNotAtAll) {
  test::TempDir dir;
  const std::string data(100000, 'x');
  test::write_file(dir / "source", data);
  {
    FaultPlan plan(FileStep::Write, 1, ENOSPC);
    Status st = copy_file_atomic(dir / "source", dir / "copy");
    ASSERT_THAT(st, ErrorIs(std::strerror(ENOSPC)));
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"source"});
  }
  ASSERT_THAT(copy_file_atomic(dir / "source", dir / "copy"), IsOk());
  EXPECT_EQ(test::read_file(dir / "copy"), data);
}

TEST(CopyFd, KernelAndFallbackPathsCopyTheSameBytes) {
  ::signal(SIGPIPE, SIG_IGN);  // the feeder of a pipe read only in part writes into a closed end
  test::TempDir dir;
  std::string data(300000, '\0');
  // The i / 251 term shifts the pattern as it goes: byte 0 is 0 but byte 256 is 1. Without it the
  // data would repeat every 256 bytes and a copy from a wrong offset could look right.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  test::write_file(dir / "source", data);

  struct Case {
    const char* label;
    bool from_pipe;  // a pipe offers neither copy_file_range nor sendfile: read and write
    uint64_t length;
    std::optional<uint64_t> offset;
    std::string expected;
  };
  // The length is an upper limit, so UINT64_MAX copies to the end. The third case asks for 10
  // bytes at offset 299996 and gets the 4 that are left.
  const Case cases[] = {
      {"whole file", false, UINT64_MAX, std::nullopt, data},
      {"a span at an offset", false, 1000, 5000, data.substr(5000, 1000)},
      {"past the end stops at the end", false, 10, data.size() - 4, data.substr(data.size() - 4)},
      {"whole pipe", true, UINT64_MAX, std::nullopt, data},
      {"the first bytes of a pipe", true, 70000, std::nullopt, data.substr(0, 70000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UniqueFd in;
    std::thread feeder;
    if (c.from_pipe) {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      in.reset(fds[0]);
      // A pipe holds less than these 300000 bytes, so writing them on the copying thread would
      // block. The lambda owns the write end, which closes when the thread is done and gives the
      // reader its end of file.
      feeder = std::thread([w = UniqueFd(fds[1]), &data]() mutable {
        (void)write_all(w.get(), data);  // the reader may stop early and close its end
      });
    } else {
      in.reset(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    }
    ASSERT_TRUE(in);
    const fs::path out_path = dir / "out";
    UniqueFd out(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(out);
    auto n = copy_fd(in.get(), out.get(), c.length, c.offset);
    ASSERT_THAT(n, IsOk());
    EXPECT_EQ(*n, c.expected.size());
    if (c.offset) {
      EXPECT_EQ(::lseek(in.get(), 0, SEEK_CUR), 0) << "a copy at an offset leaves the position";
    }
    // The read end must close before the join. After a copy of 70000 bytes the feeder may be
    // blocked on a full pipe, and closing makes its write fail instead of waiting forever.
    in.reset();
    if (feeder.joinable()) feeder.join();
    ASSERT_THAT(out.close(), IsOk());
    EXPECT_EQ(test::read_file(out_path), c.expected);
  }
}

TEST(PosixFile, ReadsAndTheOwningDescriptor) {
  test::TempDir dir;
  test::write_file(dir / "f", "0123456789");
  UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);

  std::string head;
  ASSERT_THAT(read_up_to(fd.get(), head, 4), IsOk());
  EXPECT_EQ(head, "0123");
  // Both reads move the descriptor's position, so this one continues at byte 4.
  auto rest = read_all(fd.get());
  ASSERT_THAT(rest, IsOk());
  EXPECT_EQ(*rest, "456789");
  ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  // The file has 10 bytes, one more than the limit, and is refused rather than cut short.
  auto refused = read_all(fd.get(), 9);
  ASSERT_THAT(refused, ErrorIs("The file is too large."));
  char buf[8];
  // Only 4 bytes follow offset 6, so the count is 4 rather than 8 and reaching the end is no
  // error.
  auto got = pread_full(fd.get(), buf, sizeof buf, 6);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(std::string(buf, *got), "6789");

  const int raw = fd.get();
  // Moving leaves the source empty, so a single owner closes the descriptor. The raw number is
  // kept to ask the system about it afterwards.
  UniqueFd moved = std::move(fd);
  EXPECT_FALSE(fd);
  EXPECT_EQ(moved.get(), raw);
  moved.reset();
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "reset closes the descriptor";
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace quip
