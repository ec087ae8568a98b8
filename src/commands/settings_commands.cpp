#include "app_state/prompt_manager.h"
#include "commands/app_handle.h"
#include "commands/commands.h"
#include "common/file_io.h"
#include "common/text.h"
#include "config_store/config_store.h"

namespace qb::commands {
namespace {

using Field = std::optional<std::string> config_store::QuillbeaconConfig::*;

void reply_mode(Invocation& call, Field field, const char* fallback) {
  auto args = call.take(arg::Service<app_state::PromptManager>{});
  if (!args) return;
  auto store = std::get<0>(*args)->config_store();
  call.reply().ok(
      store.read([&](const config_store::QuillbeaconConfig& config) { return (config.*field).value_or(fallback); }));
}

void store_mode(Invocation& call, Field field) {
  auto args = call.take(arg::Service<app_state::PromptManager>{}, arg::Text{"mode"});
  if (!args) return;
  auto& [manager, mode] = *args;
  auto saved = manager->config_store().update([&](config_store::QuillbeaconConfig& config) { config.*field = mode; });
  if (saved) call.reply().ok(nullptr);
  else call.reply().error(saved.error().message());
}

}  // namespace

void get_app_mode(Invocation& call) { reply_mode(call, &config_store::QuillbeaconConfig::app_mode, "search"); }
void set_app_mode(Invocation& call) { store_mode(call, &config_store::QuillbeaconConfig::app_mode); }
void get_enhancer_mode(Invocation& call) {
  reply_mode(call, &config_store::QuillbeaconConfig::enhancer_mode, "clarity");
}
void set_enhancer_mode(Invocation& call) { store_mode(call, &config_store::QuillbeaconConfig::enhancer_mode); }

void read_changelog(Invocation& call) {
  auto args = call.take(arg::App{});
  if (!args) return;
  constexpr const char* kNotFound = "CHANGELOG.md not found in bundled resources or project root";
  auto resources = std::get<0>(*args)->shell.paths().resource_dir();
  std::error_code ec;
  if (!resources || !std::filesystem::exists(*resources / "CHANGELOG.md", ec)) return call.reply().error(kNotFound);

  auto text = common::read_file_bytes(*resources / "CHANGELOG.md");
  if (!text) return call.reply().error("Failed to read CHANGELOG.md: " + text.error());
  if (!common::is_valid_utf8(*text))
    return call.reply().error("Failed to read CHANGELOG.md: stream did not contain valid UTF-8");
  call.reply().ok(*text);
}

}  // namespace qb::commands
