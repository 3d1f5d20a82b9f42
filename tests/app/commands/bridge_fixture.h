// Test-only: a temporary library served by the real dispatcher and command bodies behind the
// loopback bridge, with the recording fake Platform and a recorder of every event.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "bridge/bridge_server.h"
#include "dispatch/dispatcher.h"
#include "platform/fake_platform.h"
#include "store/app_state.h"
#include "support/temp_dir.h"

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

  quip::test::IsolatedEnv env_;
  std::shared_ptr<quip::AppState> state_;
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<QueueMainThread> main_;
  std::unique_ptr<TaskRuntime> runtime_;
  std::unique_ptr<EventBus> events_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<BridgeServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex mu_;
  std::vector<std::string> events_seen_;
};

// Small pictures made in the test.
std::string png_bytes(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
std::string gif_bytes();

}  // namespace quip::app::test
