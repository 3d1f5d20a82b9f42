// Saving a handed-over link: the page as the fallback when the link itself fails, the page
// recorded as the memes' source, its title given only to memes without one, the collecting's
// failure answered, and a failure to record the page never turning stored memes into a failure.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/collect/save_link.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// Stands in for collect_link: a link it knows becomes its memes, any other fails.
struct FakeCollector {
  // Not owned. It must point to a live harness before the collector runs, as the memes are stored
  // in that harness's library.
  test::CommandHarness* h = nullptr;
  // One meme is made for each title in the list; an empty title makes a meme without one, which is
  // what a page's title may fill.
  std::map<std::string, std::vector<std::string>> titles_by_link;
  std::vector<std::string> asked;

  // The returned function holds a pointer to this object, so the collector has to outlive it and
  // stay where it is. The tests keep it in a local variable for the whole save_link call.
  LinkCollector fn() {
    return [this](AppHandle&, std::string_view link) -> quip::Result<std::vector<quip::Meme>> {
      // Noted before the lookup, so links that fail are recorded too and the tests can check the
      // order of the attempts.
      asked.emplace_back(link);
      auto it = titles_by_link.find(std::string(link));
      if (it == titles_by_link.end()) return quip::error("Nothing to save at " + std::string(link));
      std::vector<quip::Meme> memes;
      for (const auto& title : it->second) {
        // Title and link together form the content, so the two memes of one link differ and aren't
        // stored as the same file.
        auto spec = quip::test::MemeSpec().with_title(title).with_content(title + std::string(link));
        // Read back from the library, so the answer carries the stored record with its id.
        memes.push_back(h->library().meme(quip::test::add_meme(h->library(), spec)));
      }
      return memes;
    };
  }
};

TEST(SaveLink, FallsBackToThePageAndRecordsItOnTheMemes) {
  // Longer than a title may be: the last case expects the first 80 of these 100 characters.
  const std::string long_title(100, 'x');
  struct Case {
    const char* name;
    LinkToSave link;
    std::vector<std::string> asked;
    std::vector<std::string> titles;  // of the answered memes, as stored
    std::string source;               // of every answered meme ("" for the collector's own)
  } cases[] = {
      {"link alone", {"https://m.example/a.png", std::nullopt, std::nullopt}, {"https://m.example/a.png"},
       {"Own", ""}, ""},
      {"link with its page", {"https://m.example/a.png", "https://page.example/", "  Page title "},
       {"https://m.example/a.png"}, {"Own", "Page title"}, "https://page.example/"},
      {"page when the link fails", {"https://m.example/gone.png", "https://page.example/", std::nullopt},
       {"https://m.example/gone.png", "https://page.example/"}, {"From page"}, "https://page.example/"},
      {"long page title cut", {"https://m.example/a.png", "https://page.example/", long_title},
       {"https://m.example/a.png"}, {"Own", std::string(80, 'x')}, "https://page.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new library for each case, so memes stored by an earlier one can't affect the titles and
    // sources compared here.
    test::CommandHarness h({});
    // gone.png is missing from the map on purpose: collecting it fails, which sends save_link on
    // to the page.
    FakeCollector collector{&h, {{"https://m.example/a.png", {"Own", ""}}, {"https://page.example/", {"From page"}}}};
    auto saved = save_link(h.app(), c.link, collector.fn());
    ASSERT_THAT(saved, IsOk());
    EXPECT_EQ(collector.asked, c.asked);
    std::vector<std::string> titles;
    for (const auto& m : *saved) {
      // Each meme is read again by id, because the answer and the stored row could differ if the
      // page were written to only one of them.
      quip::Meme stored = h.library().meme(m.id);
      titles.push_back(stored.title);
      EXPECT_EQ(m.title, stored.title) << "the answer reads as stored";
      // A missing source is read as "", which lets the case without a page share this check.
      EXPECT_EQ(stored.source_url.value_or(""), c.source);
      EXPECT_EQ(m.source_url.value_or(""), c.source);
    }
    EXPECT_EQ(titles, c.titles);
  }
}

TEST(SaveLink, AnswersEveryFailure) {
  test::CommandHarness h({});
  FakeCollector collector{&h, {{"https://m.example/a.png", {""}}}};

  // With no page to fall back on, the link's own failure is the answer.
  auto nothing = save_link(h.app(), {"https://m.example/gone.png", std::nullopt, std::nullopt}, collector.fn());
  ASSERT_THAT(nothing, ErrorIs("Nothing to save at https://m.example/gone.png"));

  auto neither = save_link(h.app(), {"https://m.example/gone.png", "https://page.example/gone", std::nullopt},
                           collector.fn());
  ASSERT_THAT(neither, ErrorIs("Nothing to save at https://page.example/gone")) << "the page's failure is the last word";

}

TEST(SaveLink, StoredMemesAreASuccessWhenThePageCannotBeRecorded) {
  struct Case {
    const char* name;
    // Spliced into the CREATE TRIGGER statement below. "UPDATE OF" a column fires only for updates
    // that set it, so inserting the meme still works and the other write goes through.
    const char* trigger;  // makes one of the two writes fail
    const char* source;   // as stored and answered afterwards
    const char* title;
  } cases[] = {
      {"source write fails", "BEFORE UPDATE OF source_url ON memes", "", "Title"},
      {"title write fails", "BEFORE UPDATE OF title ON memes", "https://page.example/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CommandHarness h({});
    // The meme has no title, so save_link has both a source and a title to write, and each case
    // blocks one of them.
    FakeCollector collector{&h, {{"https://m.example/a.png", {""}}}};
    {
      // The inner braces give the lock back before save_link runs, since that writes to the same
      // database.
      auto lock = h.library().db().lock();
      // A temporary trigger belongs to the connection that creates it, so it has to be made
      // through the library's own db(). RAISE(ABORT) fails the one statement that fired it with
      // the given text.
      ASSERT_THAT(h.library().db().exec(std::string("CREATE TEMP TRIGGER no_write ") + c.trigger +
                                        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"), IsOk());
    }
    auto saved = save_link(h.app(), {"https://m.example/a.png", "https://page.example/", "Title"}, collector.fn());
    ASSERT_THAT(saved, IsOk());
    ASSERT_EQ(saved->size(), 1u);
    const quip::Meme stored = h.library().meme(saved->front().id);
    // The two writes stand apart: a lost source still leaves the title written, and a lost title
    // leaves the source. The answer is compared as well, so it can't claim a value that was not
    // stored.
    EXPECT_EQ(stored.source_url.value_or(""), c.source);
    EXPECT_EQ(saved->front().source_url.value_or(""), c.source);
    EXPECT_EQ(stored.title, c.title);
    EXPECT_EQ(saved->front().title, c.title);
  }
}

TEST(SaveLink, NeedsTheLibraryToRecordThePage) {
  test::HarnessOptions options;
  // Leaves the library out of the app's managed state, while the harness itself still has one.
  options.manage_library = false;
  test::CommandHarness h({}, std::move(options));
  FakeCollector collector{&h, {{"https://m.example/a.png", {""}}}};
  // The fake collector stores through the harness and not through the app, so it isn't what fails
  // here; the error names save_link.
  auto saved = save_link(h.app(), {"https://m.example/a.png", "https://page.example/", std::nullopt}, collector.fn());
  ASSERT_THAT(saved, ErrorIs(AppHandle::missing_state_text("save_link")));
}

}  // namespace
}  // namespace quip::app
