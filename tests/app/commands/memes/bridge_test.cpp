// The loopback bridge as a page sees it: secrets, Host, preflights, answers, events, assets.
#include <thread>

#include "bridge_fixture.h"
#include "support/temp_dir.h"

namespace quip::app::test {
namespace {

using Bridge = BridgeFixture;

TEST_F(Bridge, RefusesCallsWithoutTheSecretOrFromAnotherHost) {
  httplib::Headers none;
  auto r = client_->Post("/cmd/bootstrap", none, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // A wrong value must be refused just like a missing header.
  httplib::Headers wrong = {{"x-quipstack-secret", std::string(64, '0')}};
  r = client_->Post("/cmd/bootstrap", wrong, "{}", "application/json");
  EXPECT_EQ(r->status, 403);
  // The secret and the port are right, so only the host name can cause the refusal. The client
  // sends this Host in place of its own.
  httplib::Headers host = {{"x-quipstack-secret", server_->secret()}, {"Host", "evil.example:" + std::to_string(server_->port())}};
  r = client_->Post("/cmd/bootstrap", host, "{}", "application/json");
  EXPECT_EQ(r->status, 421);
  httplib::Headers localhost = {{"x-quipstack-secret", server_->secret()}, {"Host", "localhost:" + std::to_string(server_->port())}};
  r = client_->Post("/cmd/bootstrap", localhost, "{}", "application/json");
  EXPECT_EQ(r->status, 200);
  // The secret is right and Host is the client's default, so the 403 comes from Origin alone.
  httplib::Headers other_origin = {{"x-quipstack-secret", server_->secret()}, {"Origin", "http://evil.example"}};
  r = client_->Post("/cmd/bootstrap", other_origin, "{}", "application/json");
  EXPECT_EQ(r->status, 403);
}

TEST_F(Bridge, PreflightsAreRefusedWithoutCorsHeaders) {
  httplib::Headers h = {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}};
  auto r = client_->Options("/cmd/bootstrap", h);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // rfind with position 0 matches only at the start, so this is a prefix test:
  // Access-Control-Allow-Origin would give 0, other names give npos. Without such headers a
  // browser does not let another origin's page send the request it asked about.
  for (const auto& [k, v] : r->headers) EXPECT_EQ(k.rfind("Access-Control-", 0), std::string::npos) << k;
}

TEST_F(Bridge, AnswersJsonBytesAndErrorSentences) {
  Reply unknown = call("nope");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "Command nope not found");
  Reply unbound = call("sync_outbox");  // a table name with no body yet in this build
  // The answer is checked only while the name is unbound, so the test still holds in a build that
  // binds it.
  if (!dispatcher_->is_bound("sync_outbox")) {
    EXPECT_EQ(unbound.status, 404);
    EXPECT_EQ(unbound.body, "Command sync_outbox not found");
  }
  // Both keys are present, so the command's own body runs and its failure comes back as a plain
  // text sentence.
  Reply failed = call("update_meme", {{"id", "missing"}, {"patch", json::object()}});
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(failed.body, "No such meme");
  // The id is unknown here too, yet the answer names the missing key: arguments are checked before
  // the meme is looked up.
  Reply rejected = call("update_meme", {{"id", "missing"}});
  EXPECT_EQ(rejected.status, 400);
  EXPECT_EQ(rejected.body, "command update_meme missing required key patch");
  Reply raw_to_json = call_raw("update_meme", "xyz");
  EXPECT_EQ(raw_to_json.body, "command update_meme expected a value for key id but the IPC call used a bytes payload");
  Reply json_to_raw = call("ingest_bytes");
  EXPECT_EQ(json_to_raw.body, "Expected raw bytes");
  Reply boot = call("bootstrap");
  EXPECT_EQ(boot.status, 200);
  EXPECT_EQ(boot.content_type, "application/json");
}

TEST_F(Bridge, FiftyMegabyteBodyArrivesIntact) {
  std::string big(50u << 20, '\0');
  // Bytes that vary with their position make a lost, repeated or shifted block show up in the
  // comparison, which a constant fill would hide. The low byte of the shifted product is kept: i =
  // 0 gives 0, i = 1 gives 187 and i = 2 gives 119.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  quip::test::TempDir out;
  std::string dest = (out / "big.bin").string();
  Reply r = call_raw("save_bytes", big, {{"x-path", dest}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(quip::test::read_file(dest), big);
}

TEST_F(Bridge, ServesTheFrontEndWithItsPolicy) {
  auto r = client_->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("Quipstack"), std::string::npos);
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  // The fixture's lookup knows only the bare path, so a 200 shows that the query is dropped before
  // the lookup.
  EXPECT_EQ(client_->Get("/index.html?window=picker")->status, 200);
  EXPECT_EQ(client_->Get("/assets/app.js")->body, "console.log(1)");
  EXPECT_EQ(client_->Get("/missing.js")->status, 404);
  // The script is taken straight from the server, not over HTTP. It carries the secret that the
  // page must send with its commands.
  std::string script = server_->init_script("picker");
  EXPECT_NE(script.find("\"window\":\"picker\""), std::string::npos);
  EXPECT_NE(script.find("\"platform\":\"linux\""), std::string::npos);
  EXPECT_NE(script.find(server_->secret()), std::string::npos);
}

TEST_F(Bridge, AssetsInsideTheScopeWithRanges) {
  json meme = ingest(make_png(3, 3, pack_rgba(1, 2, 3)));
  std::string path = meme["path"];
  std::string whole = quip::test::read_file(path);
  // The whole file path is percent-encoded, slashes included, so it travels as a single segment
  // after the asset secret.
  std::string url = "/asset/" + server_->asset_secret() + "/" + httplib::detail::encode_query_param(path);
  auto r = client_->Get(url.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, whole);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  httplib::Headers range = {{"Range", "bytes=2-5"}};
  auto part = client_->Get(url.c_str(), range);
  EXPECT_EQ(part->status, 206);
  // Both ends of a range are inclusive: 2-5 is four bytes starting at offset 2.
  EXPECT_EQ(part->body, whole.substr(2, 4));
  // The file exists and is in scope, but a wrong asset secret gets 404, the same status as a path
  // outside the scope, and not the 403 that commands give.
  std::string wrong = "/asset/" + std::string(64, 'a') + "/" + httplib::detail::encode_query_param(path);
  EXPECT_EQ(client_->Get(wrong.c_str())->status, 404);
  quip::test::TempDir outside;
  quip::test::write_file(outside / "secret.txt", "x");
  std::string out_url = "/asset/" + server_->asset_secret() + "/" + httplib::detail::encode_query_param((outside / "secret.txt").string());
  EXPECT_EQ(client_->Get(out_url.c_str())->status, 404);
  // As text this path starts with the media directory, which is in scope, but it climbs out again.
  // Comparing prefixes without resolving the dots would let it through.
  std::string dotdot = "/asset/" + server_->asset_secret() + "/" + httplib::detail::encode_query_param(state_->media_dir.string() + "/../jestfolio.db");
  EXPECT_EQ(client_->Get(dotdot.c_str())->status, 404);
}

TEST_F(Bridge, EventsReachTheStream) {
  // The stream keeps its connection busy until the reader stops, so it needs a client of its own;
  // client_ stays free for the ingest below.
  httplib::Client sse("127.0.0.1", server_->port());
  std::string received;
  std::mutex mu;
  std::condition_variable cv;
  std::thread reader([&] {
    // The secret goes in the query because a browser's EventSource cannot set request headers.
    std::string path = "/events?secret=" + server_->secret();
    sse.Get(path.c_str(), [&](const char* data, size_t len) {
      std::lock_guard lock(mu);
      received.append(data, len);
      cv.notify_all();
      // Returning false makes the client drop the connection, which ends Get and with it the
      // thread. The stream would otherwise stay open.
      return received.find("library-changed") == std::string::npos;
    });
  });
  {
    // The first bytes show that the stream is open before the ingest raises its event. The
    // predicate also covers bytes that came before this wait began.
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return !received.empty(); });
  }
  ingest(make_png(2, 2, pack_rgba(9, 9, 9)));
  {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.find("library-changed") != std::string::npos; });
    EXPECT_NE(received.find("event: library-changed\ndata: null\n\n"), std::string::npos) << received;
  }
  // The thread uses received, mu and cv by reference, so it must end before they go out of scope.
  reader.join();
  auto refused = client_->Get("/events?secret=wrong");
  EXPECT_EQ(refused->status, 403);
}

}  // namespace
}  // namespace quip::app::test
