// Test-only: the memes area's command bodies on the command harness (a temporary library, the
// recording fake Platform, every event kept), served behind the loopback bridge.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "dispatch/dispatcher.h"
#include "platform/fake_platform.h"
#include "store/app_state.h"
#include "support/commands/command_harness.h"
#include "support/pictures.h"

namespace quip::app::test {

struct Reply {
  int status = 0;
  std::string content_type;
  std::string body;
  json value() const { return json::parse(body); }
};

class BridgeFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Lets a test change the server's options (time limits, for instance) before it starts.
  virtual void configure(BridgeOptions&) {}

  // POST /cmd/<name> with a JSON object, or with raw bytes and x- headers.
  Reply call(const std::string& name, const json& args = json::object());
  Reply call_raw(const std::string& name, const std::string& bytes,
                 const std::vector<std::pair<std::string, std::string>>& headers = {});
  // The JSON answer of a call that must succeed.
  json ok(const std::string& name, const json& args = json::object());
  // Stores a picture and answers its Meme record.
  json ingest(const std::string& bytes, const std::vector<std::pair<std::string, std::string>>& headers = {});

  int library_changed_count();
  void reset_events();

  std::unique_ptr<CommandHarness> harness_;
  std::shared_ptr<quip::AppState> state_;
  FakePlatform* platform_ = nullptr;
  Dispatcher* dispatcher_ = nullptr;
  std::unique_ptr<BridgeServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

// Small pictures made in the test.
using quip::test::make_gif;
using quip::test::make_png;
using quip::test::pack_rgba;

}  // namespace quip::app::test
