/*
 * Surrounds each test with a backend of its own. The constructor moves HOME to a temporary folder
 * before it makes the HTTP client and the shell, so paths worked out later fall inside that
 * folder. start() then builds the services and the dispatcher, and call() sends a command through
 * that dispatcher and blocks until the reply callback has filled a promise. A test must therefore
 * run start() before its first call(). The destructor drops the dispatcher, shuts the runtime down
 * and puts the environment back.
 */
#include "commands/app_fixture.h"

#include <cstdlib>
#include <future>

#include "app_state/machine_identity.h"
#include "linux/xdg_paths.h"

namespace qb::test {
namespace {

// A variable that was absent before is removed again, not left as an empty string, which a reader
// could treat differently.
void restore(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

app_context::AppContext test_context() {
  static const app_context::AssetTable no_pages({}, {}, {});
  auto context = app_context::build_app_context(no_pages);
  EXPECT_TRUE(context) << context.error();
  return *context;
}

}  // namespace

AppFixture::AppFixture() {
  saved_home_ = linux::process_env("HOME");
  saved_xdg_ = linux::process_env("XDG_CONFIG_HOME");
  ::setenv("HOME", home_.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  auto http = http_client::HttpClient::create(runtime_);
  EXPECT_TRUE(http);
  http_ = *http;
  shell_ = std::make_unique<shell::headless::HeadlessShell>(test_context());
}

AppFixture::~AppFixture() {
  dispatcher_.reset();
  runtime_.shutdown();
  restore("HOME", saved_home_);
  restore("XDG_CONFIG_HOME", saved_xdg_);
}

void AppFixture::start(analytics::AnalyticsFactory make_analytics) {
  static const app_state::MachineIdFile no_machine_id("/nonexistent/machine-id");
  // The default factory ignores the token and hands out the fixture's own recorder, so tests can
  // read through analytics_ what the services reported.
  if (!make_analytics)
    make_analytics = [client = analytics_](const std::string&) -> std::shared_ptr<analytics::AnalyticsClient> {
      return client;
    };
  auto manager = app_state::PromptManager::initialize(
      {shell_->paths(), events_, runtime_, no_machine_id, std::move(make_analytics), "token"});
  // A failed ASSERT returns from start() with dispatcher_ still null; in SetUp() it also keeps the
  // test body from running.
  ASSERT_TRUE(manager) << manager.error().message();
  manager_ = *manager;
  auto vault = vault_manager::VaultManager::create(*events_, manager_->config_store());
  ASSERT_TRUE(vault) << vault.error().message();
  services_ = std::make_shared<commands::AppServices>(commands::AppServices{
      .shell = *shell_,
      .runtime = runtime_,
      .http = *http_,
      .enhancer = enhancer::EnhancerSettings{"http://127.0.0.1:9"},
      .prompts = *manager,
      .vault = *vault,
      .previous_app = {},
      .register_global_shortcut = [this](const std::string& shortcut) -> common::Status {
        registered_.push_back(shortcut);
        if (shortcut == refuse_shortcut_) return std::unexpected("the keys are taken");
        return {};
      },
      // Quitting is the launcher's; its tests call these commands.
      .hold_quit = [](const std::string&, bool) {},
      .quit = [] {},
  });
  dispatcher_ = std::make_unique<commands::Dispatcher>(commands::command_table(), services_);
}

Answer AppFixture::call(const std::string& command, Json args) {
  // Shared because std::promise can't be copied, while a std::function callback must be; it also
  // keeps the promise alive for a reply that comes after the wait below has given up.
  auto answer = std::make_shared<std::promise<Answer>>();
  shell::CommandReply reply(command, [answer](bool ok, Json value) {
    answer->set_value(ok ? Answer(std::move(value)) : Answer(std::unexpected(std::move(value))));
  });
  auto answered = answer->get_future();
  EXPECT_TRUE(dispatcher_->dispatch({"main", command, std::move(args)}, std::move(reply))) << command;
  if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer within 20 s";
    return std::unexpected(Json("<no answer>"));
  }
  return answered.get();
}

}  // namespace qb::test
