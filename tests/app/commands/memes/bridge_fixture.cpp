// The bridge fixture.
#include "bridge_fixture.h"

#include "commands/memes/register.h"
#include "support/result_matchers.h"

using quip::test::IsOk;

namespace quip::app::test {

// The order matters: the harness comes first because the server is built from its dispatcher and
// event bus, and the client comes last because it needs the port of a started server. If start()
// fails, ASSERT_THAT returns at once with client_ still null; the test body is then skipped, but
// TearDown still runs.
void BridgeFixture::SetUp() {
  // The bodies of this area only, so these tests do not depend on the other areas.
  harness_ = std::make_unique<CommandHarness>(std::vector<Registration>{register_memes_commands});
  state_ = harness_->library().shared_state();
  // Borrowed from harness_, like dispatcher_ below: both pointers are valid only until TearDown
  // resets it.
  platform_ = &harness_->platform();
  dispatcher_ = &harness_->dispatcher();
  BridgeOptions options;
  options.asset_scope = {state_->media_dir, state_->thumbs_dir, state_->work_dir};
  // Keys carry their leading slash. A path that gets nullopt here is answered with 404.
  options.lookup = [](std::string_view key) -> std::optional<FrontEndFile> {
    if (key == "/index.html") return FrontEndFile{"<!doctype html><title>Quipstack</title>", "text/html; charset=utf-8", ""};
    if (key == "/assets/app.js") return FrontEndFile{"console.log(1)", "text/javascript; charset=utf-8", ""};
    return std::nullopt;
  };
  // Called after the defaults are set and before the server sees them, so an override can replace
  // any of them.
  configure(options);
  server_ = std::make_unique<BridgeServer>(*dispatcher_, harness_->events(), options);
  auto st = server_->start();
  ASSERT_THAT(st, IsOk());
  client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  client_->set_read_timeout(120, 0);
  client_->set_write_timeout(120, 0);
}

// The server is stopped and destroyed before the harness, whose dispatcher and event bus it was
// given.
void BridgeFixture::TearDown() {
  if (server_) server_->stop();
  client_.reset();
  server_.reset();
  harness_.reset();
}

namespace {
Reply to_reply(const httplib::Result& r) {
  Reply out;
  // A transport failure has no response to read. It becomes status -1, which no HTTP answer
  // carries, so a status check fails instead of an empty result being dereferenced.
  if (!r) {
    out.status = -1;
    return out;
  }
  out.status = r->status;
  out.content_type = r->get_header_value("Content-Type");
  out.body = r->body;
  return out;
}
}  // namespace

Reply BridgeFixture::call(const std::string& name, const json& args) {
  httplib::Headers h = {{"x-quipstack-secret", server_->secret()}};
  return to_reply(client_->Post(("/cmd/" + name).c_str(), h, args.dump(), "application/json"));
}

Reply BridgeFixture::call_raw(const std::string& name, const std::string& bytes,
                              const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Headers h = {{"x-quipstack-secret", server_->secret()}};
  // Headers is a multimap, so emplace adds and never replaces: a name given twice is sent twice.
  for (const auto& [k, v] : headers) h.emplace(k, v);
  return to_reply(client_->Post(("/cmd/" + name).c_str(), h, bytes, "application/octet-stream"));
}

json BridgeFixture::ok(const std::string& name, const json& args) {
  Reply r = call(name, args);
  // A failure here is recorded but does not stop the test; the caller gets a JSON null and goes
  // on.
  EXPECT_EQ(r.status, 200) << name << ": " << r.body;
  if (r.status != 200) return json(nullptr);
  return r.value();
}

json BridgeFixture::ingest(const std::string& bytes, const std::vector<std::pair<std::string, std::string>>& headers) {
  Reply r = call_raw("ingest_bytes", bytes, headers);
  EXPECT_EQ(r.status, 200) << r.body;
  if (r.status != 200) return json(nullptr);
  return r.value();
}

int BridgeFixture::library_changed_count() { return harness_->count("library-changed"); }

void BridgeFixture::reset_events() { harness_->clear_events(); }

}  // namespace quip::app::test
