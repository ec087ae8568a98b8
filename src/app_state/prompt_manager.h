// The application's shared state: settings, the legacy prompt database, the
// analytics handle, the device id, the global shortcut, the window geometry
// per monitor and the shortcut-recording flag.
//
// `PromptManager` is a cheap handle; copies share one record. Each mutable
// member has its own reader-writer lock, held only while the member is copied
// or replaced: never two at once and never while the database, the settings
// store, the event sink or analytics is called. The operations block and are
// meant to run as tasks of the runtime; `initialize` runs on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_client.h"
#include "app_state/machine_identity.h"
#include "app_state/prompt_error.h"
#include "config_store/config_store.h"
#include "legacy_db/database.h"
#include "paths/path_resolver.h"
#include "runtime/runtime.h"
#include "shell/event_sink.h"

namespace qb::app_state {

// The payload of "prompts://updated" and the reply of the prompt-state commands.
struct PromptState {
  std::vector<legacy_db::Prompt> prompts;  // in list order
  std::optional<std::string> global_shortcut;

  bool operator==(const PromptState&) const = default;
};

// {"prompts": [...], "global_shortcut": text or null}.
void to_json(nlohmann::ordered_json& json, const PromptState& state);

// The files behind the shared state, opened and settled: the blocking part
// of `initialize`, which may run on any thread.
struct PromptFiles {
  config_store::ConfigStore config;
  config_store::QuillbeaconConfig settings;  // as loaded
  legacy_db::Database database;
  std::string device_id;
};

// What `initialize` needs of the running program.
struct PromptManagerSetup {
  const paths::PathResolver& paths;
  std::shared_ptr<shell::EventSink> events;
  runtime::Runtime& runtime;  // must be running: the first state is sent on it
  const MachineIdentity& machine;
  analytics::AnalyticsFactory make_analytics;
  std::string analytics_token;  // empty: analytics disabled
};

class PromptManager {
 public:
  // Creates the configuration folder when missing, loads the settings, opens
  // "quillbeacon.db" there, settles the device id (a stored one is kept,
  // otherwise the machine's id or a random UUID is chosen and saved at once),
  // makes the analytics handle and sends the first "prompts://updated",
  // waiting until it has gone out.
  static std::expected<PromptManager, PromptError> initialize(const PromptManagerSetup& setup);
  // `initialize` in two steps: `open_files` does the file work (folder,
  // settings, database, device id) and may run ahead on another thread;
  // `start` makes the analytics handle and sends the first state.
  static std::expected<PromptFiles, PromptError> open_files(const paths::PathResolver& paths,
                                                            const MachineIdentity& machine);
  static PromptManager start(PromptFiles files, const PromptManagerSetup& setup);

  // Another handle on the same settings store.
  config_store::ConfigStore config_store() const;
  // The legacy prompt database, for the commands that read it directly.
  legacy_db::Database& database() const;
  std::shared_ptr<analytics::AnalyticsClient> analytics() const;

  // The legacy prompts and the stored shortcut. A list that cannot be read
  // is written to standard error and gives no prompts.
  PromptState state() const;
  // Sends `state()` as "prompts://updated" to every window.
  void emit_state() const;
  // Writes shortcut, geometry and device id to the settings file; the other
  // settings keep their values. Saves are serialised, so a slower one never
  // writes older values over a newer one.
  std::expected<void, PromptError> save_config() const;

  // The stored shortcut; no default is applied.
  std::optional<std::string> get_global_shortcut() const;
  // Keeps `shortcut` as given, saves, broadcasts and returns the new state.
  // A failed save is returned without an event; memory keeps the new value.
  std::expected<PromptState, PromptError> set_global_shortcut(std::string shortcut) const;

  // The legacy prompt operations; each successful change is broadcast.
  std::expected<legacy_db::Prompt, PromptError> create_prompt(std::string_view title, std::string_view body) const;
  std::expected<legacy_db::Prompt, PromptError> update_prompt(std::string_view id, std::string_view title,
                                                   std::string_view body) const;
  std::expected<void, PromptError> delete_prompt(std::string_view id) const;
  std::expected<legacy_db::Prompt, PromptError> toggle_favorite(std::string_view id) const;
  std::expected<legacy_db::Prompt, PromptError> increment_usage(std::string_view id) const;

  // Geometry by monitor key, in physical pixels; each save also becomes the
  // last position or size and is written to the settings file.
  std::expected<void, PromptError> save_window_position(const std::string& monitor, int32_t x, int32_t y) const;
  std::expected<void, PromptError> save_window_size(const std::string& monitor, uint32_t width,
                                                    uint32_t height) const;
  std::optional<config_store::WindowPosition> saved_window_position(const std::string& monitor) const;
  std::optional<config_store::WindowSize> saved_window_size(const std::string& monitor) const;

  // While set, the global shortcut's presses are ignored; never saved.
  void set_shortcut_recording(bool recording) const;
  bool is_shortcut_recording() const;

  std::string get_device_id() const;
  // The distinct id of analytics events: the device id.
  std::string get_distinct_id() const;

 private:
  struct Inner;
  explicit PromptManager(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace qb::app_state
