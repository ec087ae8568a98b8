#include "app_state/prompt_manager.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <type_traits>

#include "common/diagnostics.h"
#include "common/os_error.h"
#include "common/uuid.h"
#include "paths/paths.h"

namespace qb::app_state {
namespace {

// One member behind its own reader-writer lock. The lock is held only inside
// these calls, so no two members are ever locked together.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Returns a copy, so the caller can use the value after the lock is gone.
  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }
  // For looking into a large value without copying it whole. The plain `auto` return makes the
  // result a copy, not a reference into the guarded value; a pointer returned by the reader would
  // still escape the lock.
  template <class Reader>
  auto read(Reader&& reader) const {
    std::shared_lock lock(mutex_);
    return reader(static_cast<const T&>(value_));
  }
  // Changes the value in place under the exclusive lock, so a read and the write that depends on
  // it are not split, as they would be with `get` followed by `set`. The writer must not call back
  // into the same member, because the mutex is not recursive.
  template <class Writer>
  void write(Writer&& writer) {
    std::unique_lock lock(mutex_);
    writer(value_);
  }

 private:
  // Mutable, because the const readers lock it too.
  mutable std::shared_mutex mutex_;
  T value_;
};

// Keeps `value` for the monitor, then as the last one; one lock at a time.
template <class Value>
void remember(Guarded<std::map<std::string, Value>>& by_monitor, Guarded<std::optional<Value>>& last,
              const std::string& monitor, Value value) {
  // Between these two calls another thread can see the new map entry beside the old last value; a
  // `save_config` run afterwards by the same caller picks up both.
  by_monitor.write([&](auto& values) { values[monitor] = value; });
  last.set(value);
}

template <class Map>
std::optional<typename Map::mapped_type> lookup(const Map& map, const std::string& key) {
  auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  // Copied out, so the result outlives the lock under which the map is read.
  return found->second;
}

PromptError other(const config_store::ConfigStoreError& error) {
  return PromptError(PromptError::Kind::Other, error.message());
}

// A stored id is kept as it is, even when empty; a new one is saved at once.
std::expected<std::string, PromptError> settle_device_id(config_store::ConfigStore& config,
                                                         const std::optional<std::string>& stored,
                                                         const MachineIdentity& machine) {
  if (stored) return *stored;
  auto machine_id = machine.stable_id();
  // Without a usable machine id a random one serves; since it is saved below, the next start finds
  // it stored and keeps it.
  std::string id = machine_id ? std::move(*machine_id) : common::random_uuid_v4();
  if (auto saved = config.update([&](config_store::QuillbeaconConfig& record) { record.device_id = id; }); !saved)
    return std::unexpected(other(saved.error()));
  return id;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const PromptState& state) {
  json = nlohmann::ordered_json::object();
  json["prompts"] = nlohmann::ordered_json::array();
  for (const auto& prompt : state.prompts) json["prompts"].push_back(prompt);
  // Without a shortcut the key is still written, with null as its value.
  json["global_shortcut"] = state.global_shortcut ? nlohmann::ordered_json(*state.global_shortcut) : nullptr;
}

struct PromptManager::Inner {
  Inner(std::shared_ptr<shell::EventSink> events, config_store::ConfigStore config,
        std::shared_ptr<analytics::AnalyticsClient> analytics, legacy_db::Database database,
        const config_store::QuillbeaconConfig& settings, std::string device_id)
      : events(std::move(events)),
        config(std::move(config)),
        analytics(std::move(analytics)),
        database(std::move(database)),
        global_shortcut(settings.global_shortcut),
        window_positions(settings.window_positions),
        window_sizes(settings.window_sizes),
        last_window_position(settings.last_window_position),
        last_window_size(settings.last_window_size),
        device_id(std::move(device_id)) {}

  const std::shared_ptr<shell::EventSink> events;
  config_store::ConfigStore config;
  const std::shared_ptr<analytics::AnalyticsClient> analytics;
  legacy_db::Database database;

  Guarded<std::optional<std::string>> global_shortcut;
  Guarded<std::map<std::string, config_store::WindowPosition>> window_positions;
  Guarded<std::map<std::string, config_store::WindowSize>> window_sizes;
  Guarded<std::optional<config_store::WindowPosition>> last_window_position;
  Guarded<std::optional<config_store::WindowSize>> last_window_size;
  Guarded<bool> shortcut_recording{false};
  Guarded<std::string> device_id;

  // Held across the copy of the members and the settings write, outside
  // every member lock.
  std::mutex save_mutex;
};

// Only the first step can report an error; `start` takes over files that are already open.
std::expected<PromptManager, PromptError> PromptManager::initialize(const PromptManagerSetup& setup) {
  auto files = open_files(setup.paths, setup.machine);
  if (!files) return std::unexpected(files.error());
  return start(std::move(*files), setup);
}

std::expected<PromptFiles, PromptError> PromptManager::open_files(const paths::PathResolver& resolver,
                                                                  const MachineIdentity& machine) {
  auto paths = paths::resolve_config_paths(resolver);
  if (!paths) return std::unexpected(PromptError(PromptError::Kind::Other, paths.error()));

  std::error_code ec;
  // `create_directories` returns false without an error when the directory has appeared in the
  // meantime, so only a set `ec` counts as failure.
  if (!std::filesystem::exists(paths->config_dir, ec) &&
      !std::filesystem::create_directories(paths->config_dir, ec) && ec)
    return std::unexpected(PromptError(PromptError::Kind::Io, common::os_error_text(ec)));

  auto config = config_store::ConfigStore::load(paths->settings_file);
  if (!config) return std::unexpected(other(config.error()));
  // Taken before the device id is settled, so when none was stored `settings.device_id` is still
  // empty; the settled id travels separately in `PromptFiles`.
  config_store::QuillbeaconConfig settings = config->snapshot();

  auto database = legacy_db::Database::open(paths->config_dir / "quillbeacon.db");
  if (!database) return std::unexpected(PromptError::database(database.error()));

  // Comes last, as it may write the settings file: if the database fails to open, no new id has
  // been saved.
  auto device_id = settle_device_id(*config, settings.device_id, machine);
  if (!device_id) return std::unexpected(device_id.error());
  return PromptFiles{std::move(*config), std::move(settings), std::move(*database), std::move(*device_id)};
}

PromptManager PromptManager::start(PromptFiles files, const PromptManagerSetup& setup) {
  std::shared_ptr<analytics::AnalyticsClient> analytics = setup.make_analytics(setup.analytics_token);
  // Must come before `files.device_id` and `analytics` are moved into `Inner` below.
  analytics->set_device_id(files.device_id);
  analytics->set_os(std::string(analytics::kPlatformName));

  PromptManager manager(std::make_shared<Inner>(setup.events, std::move(files.config), std::move(analytics),
                                                std::move(files.database), files.settings,
                                                std::move(files.device_id)));
  // The lambda borrows the local `manager`, so it has to finish before `start` returns; hence the
  // waiting call.
  setup.runtime.run_and_wait([&manager] { manager.emit_state(); });
  return manager;
}

config_store::ConfigStore PromptManager::config_store() const { return inner_->config; }
legacy_db::Database& PromptManager::database() const { return inner_->database; }
std::shared_ptr<analytics::AnalyticsClient> PromptManager::analytics() const { return inner_->analytics; }

PromptState PromptManager::state() const {
  PromptState state;
  // A failed listing is logged and leaves the list empty; the state is still returned with its
  // shortcut.
  if (auto prompts = inner_->database.list_prompts())
    state.prompts = std::move(*prompts);
  else
    common::log_error_line("Failed to list prompts: " + prompts.error().message());
  state.global_shortcut = inner_->global_shortcut.get();
  return state;
}

// Sends the whole state, read afresh, rather than only what changed.
void PromptManager::emit_state() const { inner_->events->emit_all("prompts://updated", nlohmann::ordered_json(state())); }

std::expected<void, PromptError> PromptManager::save_config() const {
  // Covers both the copying and the writing. Otherwise one thread could copy, a second copy newer
  // values and write them, and the first then overwrite them with its older copy.
  std::lock_guard serialised(inner_->save_mutex);
  auto shortcut = inner_->global_shortcut.get();
  auto positions = inner_->window_positions.get();
  auto sizes = inner_->window_sizes.get();
  auto last_position = inner_->last_window_position.get();
  auto last_size = inner_->last_window_size.get();
  auto device_id = inner_->device_id.get();
  // Only these six fields are assigned; whatever else the record holds is left as `update` hands
  // it in.
  auto saved = inner_->config.update([&](config_store::QuillbeaconConfig& record) {
    record.global_shortcut = std::move(shortcut);
    record.window_positions = std::move(positions);
    record.window_sizes = std::move(sizes);
    record.last_window_position = last_position;
    record.last_window_size = last_size;
    record.device_id = std::move(device_id);
  });
  if (!saved) return std::unexpected(other(saved.error()));
  return {};
}

std::optional<std::string> PromptManager::get_global_shortcut() const { return inner_->global_shortcut.get(); }

std::expected<PromptState, PromptError> PromptManager::set_global_shortcut(std::string shortcut) const {
  // Set first, because `save_config` reads the member. If saving fails, the new shortcut stays in
  // memory and no event is sent.
  inner_->global_shortcut.set(std::move(shortcut));
  if (auto saved = save_config(); !saved) return std::unexpected(saved.error());
  emit_state();
  return state();
}

namespace {

// The shape of every legacy prompt method: the database change, then the
// broadcast when it succeeded.
template <class Result>
auto broadcast_after(const PromptManager& manager, Result result)
    -> std::expected<typename Result::value_type, PromptError> {
  if (!result) return std::unexpected(PromptError::database(result.error()));
  // The database change was made while the argument was evaluated, so the state read here comes
  // after it.
  manager.emit_state();
  // `delete_prompt` has no value to hand on, and moving out of a void result would not compile, so
  // the branch is chosen at compile time.
  if constexpr (std::is_void_v<typename Result::value_type>)
    return {};
  else
    return std::move(*result);
}

}  // namespace

std::expected<legacy_db::Prompt, PromptError> PromptManager::create_prompt(std::string_view title,
                                                                           std::string_view body) const {
  return broadcast_after(*this, inner_->database.create_prompt(title, body));
}

std::expected<legacy_db::Prompt, PromptError> PromptManager::update_prompt(std::string_view id, std::string_view title,
                                                                std::string_view body) const {
  return broadcast_after(*this, inner_->database.update_prompt(id, title, body));
}

std::expected<void, PromptError> PromptManager::delete_prompt(std::string_view id) const {
  return broadcast_after(*this, inner_->database.delete_prompt(id));
}

std::expected<legacy_db::Prompt, PromptError> PromptManager::toggle_favorite(std::string_view id) const {
  return broadcast_after(*this, inner_->database.toggle_favorite(id));
}

std::expected<legacy_db::Prompt, PromptError> PromptManager::increment_usage(std::string_view id) const {
  return broadcast_after(*this, inner_->database.increment_usage(id));
}

std::expected<void, PromptError> PromptManager::save_window_position(const std::string& monitor, int32_t x,
                                                                     int32_t y) const {
  // No event follows, since `PromptState` carries no window geometry.
  remember(inner_->window_positions, inner_->last_window_position, monitor, config_store::WindowPosition{x, y});
  return save_config();
}

std::expected<void, PromptError> PromptManager::save_window_size(const std::string& monitor, uint32_t width,
                                                                 uint32_t height) const {
  remember(inner_->window_sizes, inner_->last_window_size, monitor, config_store::WindowSize{width, height});
  return save_config();
}

std::optional<config_store::WindowPosition> PromptManager::saved_window_position(const std::string& monitor) const {
  // An unknown monitor gives nothing; the last position is not substituted here.
  return inner_->window_positions.read([&](const auto& positions) { return lookup(positions, monitor); });
}

std::optional<config_store::WindowSize> PromptManager::saved_window_size(const std::string& monitor) const {
  return inner_->window_sizes.read([&](const auto& sizes) { return lookup(sizes, monitor); });
}

// Kept in memory only: `save_config` leaves it out, and it starts as false.
void PromptManager::set_shortcut_recording(bool recording) const { inner_->shortcut_recording.set(recording); }
bool PromptManager::is_shortcut_recording() const { return inner_->shortcut_recording.get(); }

std::string PromptManager::get_device_id() const { return inner_->device_id.get(); }
std::string PromptManager::get_distinct_id() const { return get_device_id(); }

}  // namespace qb::app_state
