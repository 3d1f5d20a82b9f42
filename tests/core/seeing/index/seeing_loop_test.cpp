// The seeing loop: not ready means no round and no models kept; a failing round is written as
// "seeing: ..." and tried again after the sleep; the thread is named "seeing" and, in tests,
// stops on request.
#include "seeing/seeing_thread.h"

#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "index_helpers.h"
#include "models/model_tables.h"
#include "support/library_fixture.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::seeing {
namespace {

namespace fs = std::filesystem;

// Every search model file at its table size (sparse, contents zero).
void make_ready_models(const fs::path& dir) {
  fs::create_directories(dir);
  for (const auto& entry : models::search_model_files()) {
    { std::ofstream(dir / entry.name, std::ios::binary); }
    // Zero-filled files are enough here, because these tests put scripted models in place and the
    // round then has nothing to load from disk.
    fs::resize_file(dir / entry.name, entry.size);
  }
}

class Loop : public testing::Test {
 protected:
  Loop() {
    ctx.db = lib.state().db;
    ctx.media_dir = lib.media_dir();
    ctx.thumbs_dir = lib.thumbs_dir();
    // This subfolder does not exist until make_ready_models creates it, so a test that skips that
    // call runs without models.
    ctx.models_dir = models.path() / "models";
    ctx.seeing = std::make_shared<Seeing>();
    ctx.picture_pause = std::chrono::milliseconds(0);
    options.idle_sleep = std::chrono::milliseconds(5);
    // With a started thread this runs on the loop's thread, hence the mutex and the thread name
    // taken here. It captures the fixture, so a test must wait for the thread to finish before it
    // ends.
    options.report = [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      thread_name = name;
    };
  }

  void fill_picture_models() {
    auto pm = std::make_unique<PictureModels>();
    pm->vision = test::fixed_vision();
    pm->detector = test::blank_detector();
    // A blank detector finds no regions, so the reader is never run and another blank session can
    // fill its place.
    pm->reader = test::blank_detector();
    ctx.seeing->picture_models = std::move(pm);
  }

  size_t line_count() {
    std::lock_guard lock(mu);
    return lines.size();
  }

  quip::test::TempLibrary lib;
  quip::test::TempDir models;
  SeeingContext ctx;
  SeeingLoopOptions options;
  std::mutex mu;
  std::vector<std::string> lines;
  std::string thread_name;
};

TEST_F(Loop, MissingModelsMeanNoRoundAndNoModelsKept) {
  // The library has a picture waiting, so only the missing model files can be why no round takes
  // place.
  quip::test::add_meme(lib, quip::test::MemeSpec{}.with_content("gone"));
  fill_picture_models();
  EXPECT_FALSE(seeing_pass(ctx, options));
  EXPECT_FALSE(ctx.seeing->picture_models);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM seen"), 0);
}

TEST_F(Loop, AnIdleRoundDropsThePictureModels) {
  make_ready_models(ctx.models_dir);
  fill_picture_models();
  EXPECT_FALSE(seeing_pass(ctx, options));  // empty library: nothing to do
  EXPECT_FALSE(ctx.seeing->picture_models);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Loop, ARoundWithWorkGoesOnAtOnceAndKeepsTheModels) {
  make_ready_models(ctx.models_dir);
  fill_picture_models();
  quip::test::MemeSpec spec;
  spec.content = test::make_png(12, 12, 0x3366ccff);
  spec.write_file = true;
  quip::test::add_meme(lib, spec);
  // True tells the loop to start another round without sleeping. The models stay loaded for it and
  // are dropped by the next pass, which finds nothing to do.
  EXPECT_TRUE(seeing_pass(ctx, options));
  EXPECT_TRUE(ctx.seeing->picture_models);
  EXPECT_FALSE(seeing_pass(ctx, options));  // indexed now: idle
  EXPECT_FALSE(ctx.seeing->picture_models);
}

TEST_F(Loop, AFailingRoundIsReportedAndTriedAgain) {
  make_ready_models(ctx.models_dir);
  fill_picture_models();
  {
    // The inner scope releases the database lock before the pass, which needs the database itself.
    auto lock = lib.db().lock();
    ASSERT_THAT(lib.db().exec("DROP TABLE seen"), IsOk());
  }
  EXPECT_FALSE(seeing_pass(ctx, options));
  EXPECT_FALSE(ctx.seeing->picture_models);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("seeing: ", 0), 0u) << lines[0];
  // The reported line carries the database's own error, which names the dropped table.
  EXPECT_NE(lines[0].find("seen"), std::string::npos) << lines[0];

  // On its own thread the loop keeps trying after each sleep until it is stopped.
  lines.clear();
  options.stop = std::make_shared<SeeingStop>();
  // Keeps a handle on the stop object that the running loop shares.
  auto stop = options.stop;
  ASSERT_THAT(start_seeing_thread(ctx, options), IsOk());
  // Waits for three reports but gives up after 2000 steps of 5 ms, about ten seconds, so a loop
  // that has stalled fails the test instead of hanging it.
  for (int i = 0; i < 2000 && line_count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop->request();
  // The thread must be finished before the fixture goes away, since the report callback uses its
  // members.
  stop->wait_finished();
  std::lock_guard lock(mu);
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(line, lines[0]);
  EXPECT_EQ(thread_name, "seeing");
}

TEST_F(Loop, AStopWakesASleepingLoop) {
  // There are no model files, so the loop has nothing to do but sleep. With an hour to go, the
  // wait below returns in reasonable time only if the request ends the sleep, or is noticed when
  // it arrives before the sleep begins.
  options.idle_sleep = std::chrono::hours(1);
  options.stop = std::make_shared<SeeingStop>();
  auto stop = options.stop;
  ASSERT_THAT(start_seeing_thread(ctx, options), IsOk());
  stop->request();
  stop->wait_finished();
  SUCCEED();
}

}  // namespace
}  // namespace quip::seeing
