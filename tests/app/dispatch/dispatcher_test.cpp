// The command table, name matching, argument rejections, the main/task split and events.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <set>
#include <thread>

#include "dispatch/dispatcher.h"
#include "dispatch/library_changed.h"
#include "dispatch/model_files.h"
#include "support/commands/command_harness.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

using quip::test::ErrorIs;
using quip::test::IsOk;

namespace quip::app {
namespace {

// The command harness with no area bound: each test binds its own bodies.
struct Harness : test::CommandHarness {
  Harness() : CommandHarness({}, options()) {}
  // Static because it runs while the base class is still waiting to be built from its result.
  static test::HarnessOptions options() {
    test::HarnessOptions o;
    o.blocking_max = 4;
    return o;
  }
  // Names in the order the events were recorded, with repeats kept, so tests can check both order
  // and count.
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (auto& [name, payload] : events_seen()) names.push_back(name);
    return names;
  }
};

// That every name gets exactly one body is checked over the whole registration
// (tests/app/commands/registration).
TEST(CommandTable, NamesAreUniqueWithTheirTasksAndEmitters) {
  auto table = command_table();
  std::set<std::string_view> names;
  std::set<std::string_view> tasks;
  for (const auto& c : table) {
    names.insert(c.name);
    if (c.runs == RunsOn::Task) tasks.insert(c.name);
  }
  // The set drops repeats, so a name listed twice would make it smaller than the table.
  EXPECT_EQ(names.size(), table.size());
  // The library-sized reads (search_status counts the library's pictures) and the earlier
  // application's import never hold the main loop.
  std::set<std::string_view> expected_tasks = {
      "bootstrap", "list_memes", "import_jestfolio", "ingest_url", "ingest_clipboard",
      "video_tools_download", "video_link_info", "video_link_clip",
      "search_download", "search_status", "search_visual", "steal_download", "steal_warm", "steal_detect", "steal_clean",
      "describe_image", "sticker_cut", "library_backup", "library_restore", "library_move",
      "zephora_request_code", "zephora_verify", "zephora_get"};
  // The sets must match exactly: a command moved to or from a task fails here until the list above
  // is changed with it.
  EXPECT_EQ(tasks, expected_tasks);
  std::set<std::string_view> emitters;
  for (const auto& c : table) {
    if (c.emits_library_changed) emitters.insert(c.name);
  }
  std::set<std::string_view> expected_emitters = {
      "update_meme", "delete_meme", "set_membership", "delete_binder", "ingest_bytes", "ingest_paths",
      "upsert_binder", "replace_media", "sync_apply", "library_apply", "ingest_url", "ingest_clipboard",
      "import_jestfolio"};
  // This is independent of where a command runs: ingest_url is in both lists, while update_meme
  // emits without being a task.
  EXPECT_EQ(emitters, expected_emitters);
}

TEST(Dispatcher, RecordsTheBindsItRefuses) {
  Harness h;
  auto body = [](CommandContext&) { return CommandResult::null(); };
  EXPECT_TRUE(h.dispatcher().bind("list_memes", body));
  EXPECT_TRUE(h.dispatcher().refused_binds().empty());
#ifdef NDEBUG  // with assertions on, these abort (as they should while developing)
  EXPECT_FALSE(h.dispatcher().bind("list_memes", body));
  EXPECT_FALSE(h.dispatcher().bind("no_such_command", body));
  // The first refusal is for a name that already has a body, the second for a name the table
  // doesn't hold. Both are kept in the order they happened.
  EXPECT_EQ(h.dispatcher().refused_binds(), (std::vector<std::string>{"list_memes", "no_such_command"}));
#endif
}

TEST(Dispatcher, MatchesNamesExactly) {
  Harness h;
  ASSERT_TRUE(h.dispatcher().bind("list_memes", [](CommandContext&) { return CommandResult(json("ok")); }));
  // The near misses differ by case, a space or one letter, so nothing is trimmed or folded. The
  // last case is a real command that has no body here, and it gets the same answer as an unknown
  // one.
  struct Case {
    const char* name;
    bool handled;
  } cases[] = {{"list_memes", true}, {"List_memes", false}, {"list_memes ", false}, {" list_memes", false},
               {"list_meme", false}, {"list_memess", false}, {"", false}, {"sync_outbox", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandResult r = h.dispatcher().call(CommandCall::with_args(c.name, json::object()));
    if (c.handled) {
      ASSERT_THAT(r, IsOk());
      EXPECT_EQ(r.value(), "ok");
    } else {
      // The name is echoed exactly as it was sent, so the empty one gives "Command  not found"
      // with two spaces.
      ASSERT_THAT(r, ErrorIs(std::string("Command ") + c.name + " not found"));
    }
  }
}

TEST(Dispatcher, RefusesArgumentsBeforeTheBodyRuns) {
  Harness h;
  // Atomic because the bodies run on other threads: video_link_clip is a task, set_membership is
  // not.
  std::atomic<int> runs{0};
  auto body = [&runs](CommandContext&) {
    ++runs;
    return CommandResult::null();
  };
  for (const char* name : {"set_membership", "save_project", "library_outbox", "sync_apply", "missing_shas",
                           "update_meme", "video_link_clip", "ingest_paths"}) {
    ASSERT_TRUE(h.dispatcher().bind(name, body));
  }
  // Two kinds of text are told apart: a key that is absent, and a key whose value doesn't fit. For
  // a u64, -1 is an invalid value because it is an integer out of range, while 1.5 is an invalid
  // type. With all three keys gone, the first one, binderId, is named.
  struct Case {
    const char* label;
    CommandCall call;
    std::string error;
  } cases[] = {
      {"missing key", CommandCall::with_args("set_membership", {{"binderId", "b"}, {"memeId", "m"}}),
       "command set_membership missing required key member"},
      {"first missing key in order", CommandCall::with_args("set_membership", json::object()),
       "command set_membership missing required key binderId"},
      {"wrong type boolean", CommandCall::with_args("set_membership", {{"binderId", "b"}, {"memeId", "m"}, {"member", "yes"}}),
       "invalid args `member` for command `set_membership`: invalid type: string \"yes\", expected a boolean"},
      {"null text", CommandCall::with_args("set_membership", {{"binderId", nullptr}, {"memeId", "m"}, {"member", true}}),
       "invalid args `binderId` for command `set_membership`: invalid type: null, expected a string"},
      {"number for text", CommandCall::with_args("set_membership", {{"binderId", 5}, {"memeId", "m"}, {"member", true}}),
       "invalid args `binderId` for command `set_membership`: invalid type: integer `5`, expected a string"},
      {"raw bytes to a JSON command", CommandCall::with_bytes("set_membership", "abc"),
       "command set_membership expected a value for key binderId but the IPC call used a bytes payload"},
      {"negative unsigned", CommandCall::with_args("library_outbox", {{"limit", -1}}),
       "invalid args `limit` for command `library_outbox`: invalid value: integer `-1`, expected u64"},
      {"fraction for integer", CommandCall::with_args("library_outbox", {{"limit", 1.5}}),
       "invalid args `limit` for command `library_outbox`: invalid type: floating point `1.5`, expected u64"},
      {"array for a list of pairs", CommandCall::with_args("missing_shas", {{"shas", json::array({json::array({"a"})})}}),
       "invalid args `shas` for command `missing_shas`: invalid length 1, expected a tuple of size 2"},
      {"record of the wrong type", CommandCall::with_args("update_meme", {{"id", "x"}, {"patch", 3}}),
       "invalid args `patch` for command `update_meme`: invalid type: integer `3`, expected struct MemePatch"},
      {"list of text with a number", CommandCall::with_args("ingest_paths", {{"paths", json::array({"a", 1})}}),
       "invalid args `paths` for command `ingest_paths`: invalid type: integer `1`, expected a string"},
      {"string for a number", CommandCall::with_args("video_link_clip", {{"url", "u"}, {"start", "1"}, {"end", 2}}),
       "invalid args `start` for command `video_link_clip`: invalid type: string \"1\", expected f64"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    CommandResult r = h.dispatcher().call(c.call);
    ASSERT_THAT(r, ErrorIs(c.error));
  }
  // All the names share one counting body, so a single refusal that got through would show here.
  EXPECT_EQ(runs.load(), 0);

  // Optional keys may be null or missing; the success path runs the body.
  struct Ok {
    const char* label;
    CommandCall call;
  } oks[] = {
      {"all present", CommandCall::with_args("set_membership", {{"binderId", "b"}, {"memeId", "m"}, {"member", false}})},
      {"optional missing", CommandCall::with_args("ingest_paths", {{"paths", json::array()}})},
      {"optional null", CommandCall::with_args("ingest_paths", {{"paths", json::array({"a"})}, {"binderId", nullptr}})},
      {"unknown keys ignored", CommandCall::with_args("save_project", {{"id", "p"}, {"name", "n"}, {"doc", "{}"}, {"unsaved", true}, {"colour", 3}})},
      {"zero unsigned", CommandCall::with_args("library_outbox", {{"limit", 0}})},
  };
  for (auto& c : oks) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT(h.dispatcher().call(c.call), IsOk());
  }
  // The count was 0 before this loop, so five means that each accepted call ran its body exactly
  // once.
  EXPECT_EQ(runs.load(), 5);
}

TEST(Dispatcher, JsonAndRawAnswersPassThrough) {
  Harness h;
  // The length is given because the text starts with a zero byte; read as a plain C string it
  // would be empty.
  ASSERT_TRUE(h.dispatcher().bind("read_media", [](CommandContext&) { return CommandResult::bytes(std::string("\0\x01", 2)); }));
  ASSERT_TRUE(h.dispatcher().bind("list_binders", [](CommandContext&) { return CommandResult::json_text("[1,2]"); }));
  ASSERT_TRUE(h.dispatcher().bind("ingest_bytes", [](CommandContext& ctx) -> CommandResult {
    // When the call carries JSON, QUIP_TRY returns the error from raw_body as the command's
    // answer, which is the refusal checked at the end.
    QUIP_TRY(std::string_view body, ctx.raw_body());
    return json(body.size());
  }));
  auto bytes = h.dispatcher().call(CommandCall::with_args("read_media", {{"id", "x"}}));
  ASSERT_EQ(bytes.kind(), CommandResult::Kind::Bytes);
  EXPECT_EQ(bytes.data(), std::string("\0\x01", 2));
  auto text = h.dispatcher().call(CommandCall::with_args("list_binders", json::object()));
  // The body gave finished JSON text, so it is parsed before comparing. The answer from
  // ingest_bytes below is a json value and can be read directly.
  EXPECT_EQ(text.parsed(), json::array({1, 2}));
  auto raw = h.dispatcher().call(CommandCall::with_bytes("ingest_bytes", "abcd"));
  EXPECT_EQ(raw.value(), 4);
  auto refused = h.dispatcher().call(CommandCall::with_args("ingest_bytes", json::object()));
  ASSERT_THAT(refused, ErrorIs("Expected raw bytes"));
}

TEST(Dispatcher, MainCommandsRunOnTheMainThreadAndTasksOnWorkers) {
  Harness h;
  // Both start out as the id of no thread and so are equal; the check that they differ also fails
  // if neither body ran. They are read only after call has returned with the answer.
  std::thread::id main_id, task_id;
  ASSERT_TRUE(h.dispatcher().bind("list_binders", [&](CommandContext&) {
    main_id = std::this_thread::get_id();
    return CommandResult::null();
  }));
  ASSERT_TRUE(h.dispatcher().bind("search_visual", [&](CommandContext& ctx) {
    task_id = std::this_thread::get_id();
    // blocking waits for the function and hands back its result, so 41 becomes the answer 42.
    int v = ctx.blocking([] { return 41; });
    return CommandResult(json(v + 1));
  }));
  EXPECT_THAT(h.dispatcher().call(CommandCall::with_args("list_binders", json::object())), IsOk());
  auto r = h.dispatcher().call(CommandCall::with_args("search_visual", {{"query", "cat"}}));
  EXPECT_EQ(r.value(), 42);
  std::promise<std::thread::id> real_main;
  // A job posted to the main loop reports that loop's thread id, which gives the test something to
  // compare main_id with.
  h.app().runtime().main().post([&] { real_main.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(main_id, real_main.get_future().get());
  EXPECT_NE(task_id, main_id);
  // A task command's arguments are refused inside the task with the same texts.
  auto refused = h.dispatcher().call(CommandCall::with_args("search_visual", json::object()));
  EXPECT_EQ(refused.error(), "command search_visual missing required key query");
}

TEST(Dispatcher, LibraryChangedGoesOutAfterTheBodyAndBeforeTheAnswer) {
  Harness h;
  std::mutex db;  // stands in for the database lock
  // Starts as false, so an event that never arrives fails the test as well.
  std::atomic<bool> lock_free_at_emit{false};
  h.events().subscribe([&](std::string_view, const json&, EventTarget) {
    // The lock can be taken only once the body has let go of it. An event sent from inside
    // library_changed() would find it held.
    bool got = db.try_lock();
    if (got) db.unlock();
    lock_free_at_emit = got;
    return quip::ok_status();
  });
  ASSERT_TRUE(h.dispatcher().bind("delete_meme", [&](CommandContext& ctx) {
    // Held until the body returns, which covers both requests for the event.
    std::lock_guard lock(db);
    ctx.library_changed();
    ctx.library_changed();  // once per command, however often asked
    return CommandResult::null();
  }));
  // The table marks update_meme as an emitter, but this body never asks for the event, so the mark
  // by itself must send nothing.
  ASSERT_TRUE(h.dispatcher().bind("update_meme", [&](CommandContext&) { return CommandResult::fail("No such meme"); }));
  std::vector<std::string> seen_at_answer;
  auto promise = std::make_shared<std::promise<void>>();
  // Uses dispatch and not call, so the events can be copied at the very moment the answer arrives.
  // The promise is set after the copy, which makes seen_at_answer ready to read once the wait
  // ends.
  ASSERT_TRUE(h.dispatcher().dispatch(CommandCall::with_args("delete_meme", {{"id", "x"}}), [&](CommandResult) {
    seen_at_answer = h.event_names();
    promise->set_value();
  }));
  promise->get_future().wait();
  EXPECT_EQ(seen_at_answer, std::vector<std::string>{"library-changed"});
  EXPECT_TRUE(lock_free_at_emit.load());
  // A failing body that asked for nothing emits nothing.
  EXPECT_FALSE(h.dispatcher().call(CommandCall::with_args("update_meme", {{"id", "x"}, {"patch", json::object()}})).ok());
  // Still the single event from delete_meme.
  EXPECT_EQ(h.event_names().size(), 1u);
}

TEST(Dispatcher, ExceptionsBecomeErrorTextsAndDeferredAnswersArriveOnce) {
  Harness h;
  // The exception's own text follows a fixed opening, so the caller gets an ordinary error answer.
  ASSERT_TRUE(h.dispatcher().bind("list_memes", [](CommandContext&) -> CommandResult { throw std::runtime_error("boom"); }));
  auto r = h.dispatcher().call(CommandCall::with_args("list_memes", json::object()));
  ASSERT_THAT(r, ErrorIs("The command failed unexpectedly: boom"));
  ASSERT_TRUE(h.dispatcher().bind("drop_meme", [](CommandContext& ctx) {
    // After defer, the answer comes from the responder: the value the body returns is dropped, and
    // so is the second call to done.
    Responder done = ctx.defer();
    // The thread takes its own copy of the responder, as it may still be running when the body and
    // its context are finished.
    std::thread([done] {
      done(json("pasted"));
      done(json("twice"));
    }).detach();
    return CommandResult(json("ignored"));
  }));
  EXPECT_EQ(h.dispatcher().call(CommandCall::with_args("drop_meme", {{"id", "m"}})).value(), "pasted");
}

TEST(Dispatcher, BindingIsOncePerTableName) {
  Harness h;
  EXPECT_TRUE(h.dispatcher().bind("bootstrap", [](CommandContext&) { return CommandResult::null(); }));
  EXPECT_TRUE(h.dispatcher().is_bound("bootstrap"));
  // A name in the table counts as bound only once it has a body.
  EXPECT_FALSE(h.dispatcher().is_bound("sync_outbox"));
}

TEST(Dispatcher, MissingManagedStateIsRefused) {
  Harness h;
  // A type local to this test, so nothing can have put it under management.
  struct Unregistered {};
  ASSERT_TRUE(h.dispatcher().bind("library_info", [](CommandContext& ctx) -> CommandResult {
    // The lookup fails and QUIP_TRY leaves the body with that error, so the null answer is not
    // reached.
    QUIP_TRY(auto s, ctx.state<Unregistered>());
    return CommandResult::null();
  }));
  auto r = h.dispatcher().call(CommandCall::with_args("library_info", json::object()));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("state not managed for command library_info"), std::string::npos);
}

TEST(LibraryChanged, AnnounceIgnoresDeliveryFailures) {
  Harness h;
  h.events().subscribe([](std::string_view, const json&, EventTarget) { return quip::Status(quip::error("window gone")); });
  auto st = emit_library_changed(h.app());
  // emit_library_changed passes the subscriber's error on to its caller, while the announce call
  // below returns nothing to check.
  ASSERT_THAT(st, ErrorIs("window gone"));
  announce_library_changed(h.app());  // no failure to see
  // The harness recorded both events, even though the other subscriber failed each time.
  EXPECT_EQ(h.event_names().size(), 2u);
}

TEST(ModelFiles, FolderAndSizes) {
  Harness h;
  auto dir = models_dir(h.app());
  ASSERT_THAT(dir, IsOk());
  EXPECT_EQ(*dir, *h.platform().app_data_dir() / "models");
  // With no data folder there is no models folder either, and the platform's error text comes
  // through unchanged.
  h.platform().set_data_dir_error("no home folder");
  auto bad = models_dir(h.app());
  ASSERT_THAT(bad, ErrorIs("no home folder"));
}

TEST(TaskRuntime, BlockingPoolGrowsBeyondItsIdleThreads) {
  QueueMainThread main;
  TaskRuntime rt(main, 1, 8);
  // Four blocking jobs that wait for each other only finish when they run at the same time.
  std::atomic<int> arrived{0};
  std::vector<std::future<int>> done;
  for (int i = 0; i < 4; ++i) {
    auto p = std::make_shared<std::promise<int>>();
    done.push_back(p->get_future());
    // Each job spins until all four have started. A pool that ran fewer at once would never finish
    // them, and the test would hang in get below. The promise is shared so that it lives as long
    // as the job does.
    rt.blocking().post([&arrived, p] {
      ++arrived;
      while (arrived.load() < 4) std::this_thread::yield();
      p->set_value(1);
    });
  }
  int sum = 0;
  for (auto& f : done) sum += f.get();
  EXPECT_EQ(sum, 4);
}

// A thread's thread-local state (which libraries free in key destructors as the thread ends) is
// gone by the time its pool is: freed later, it races the process's exit freeing it too.
TEST(TaskRuntime, PoolThreadsHaveEndedWhenThePoolIsGone) {
  // Static so that the key's destructor can reach it: pthread takes a plain function, and a lambda
  // that captures can't become one.
  static std::atomic<int> freed{0};
  pthread_key_t key;
  // pthread runs this on an ending thread that holds a value for the key. The sleep widens the
  // gap, so a pool that didn't wait for its threads would be gone before the count rises.
  ASSERT_EQ(pthread_key_create(&key, [](void*) {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow ending
              ++freed;
            }), 0);
  {
    // Declared before the runtime that uses it, so it is destroyed after it.
    QueueMainThread main;
    TaskRuntime rt(main, 2, 4);
    std::vector<std::future<void>> done;
    for (int i = 0; i < 4; ++i) {
      auto p = std::make_shared<std::promise<void>>();
      done.push_back(p->get_future());
      rt.blocking().post([key, p] {
        // The destructor is skipped for a null value, so any other pointer will do. This one is
        // never followed.
        pthread_setspecific(key, reinterpret_cast<void*>(1));
        p->set_value();
      });
    }
    for (auto& f : done) f.get();
    // All four jobs have set their value by now. Counting restarts here, so what is counted from
    // now on are threads that end later, up to the end of this scope.
    freed = 0;
    const int blocking_threads = static_cast<int>(rt.blocking().thread_count());
    EXPECT_GE(blocking_threads, 1);
  }
  // At least one and not four, because several jobs may have shared a thread.
  EXPECT_GE(freed.load(), 1);
  // Deleted only after the pool has gone: pthread_key_delete runs no destructors itself, and a
  // thread ending later would not run this one.
  pthread_key_delete(key);
}

}  // namespace
}  // namespace quip::app
