// A running backend on the headless shell, for tests of the commands: a
// fresh home folder, the application's services, the dispatcher with every
// command, and recording analytics.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app_state/prompt_manager.h"
#include "commands/app_services.h"
#include "commands/commands.h"
#include "http_client/http_client.h"
#include "shell/headless/headless_shell.h"
#include "support/recording_analytics.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"
#include "vault_manager/vault_manager.h"

namespace qb::test {

using Json = nlohmann::ordered_json;
using Answer = std::expected<Json, Json>;

class AppFixture : public ::testing::Test {
 protected:
  AppFixture();
  ~AppFixture() override;

  // Makes the services (the shared state and the vault service among them)
  // and the dispatcher, with the recording analytics unless `make_analytics`
  // is given.
  void start(analytics::AnalyticsFactory make_analytics = {});
  // Calls `command` as the page of `main` would and waits for the answer; a
  // call unanswered after 20 s fails the test.
  Answer call(const std::string& command, Json args = Json::object());
  std::filesystem::path config_dir() const { return home_ / ".config" / "com.korvane.quillbeacon"; }

  TempDir home_;
  std::optional<std::string> saved_home_, saved_xdg_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<http_client::HttpClient> http_;
  std::unique_ptr<shell::headless::HeadlessShell> shell_;
  std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  std::vector<std::string> registered_;  // shortcuts the services were asked to register
  std::optional<std::string> refuse_shortcut_;  // this one fails to register
  std::shared_ptr<commands::AppServices> services_;
  std::optional<app_state::PromptManager> manager_;  // the services' own
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

}  // namespace qb::test
