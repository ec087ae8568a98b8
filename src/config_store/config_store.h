// The settings file "quillbeacon.json" and the handle every component uses
// to read and change it.
//
// `ConfigStore` is a cheap handle: copies share one record behind one
// reader-writer lock. Each change is made on a copy of the record, the whole
// file is replaced in one step (`replace_file`: a unique temporary renamed
// over it, the file's mode kept, a symbolic link's target replaced) while
// the write lock is held, and only a successful write makes the copy the
// record: saves are serialised, the file is never half-written, and a
// failed save (full disk, read-only file) changes nothing, so no later save
// writes a value that was refused. A failed write names the settings file.
// Keys the record does not define are carried through every rewrite.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace qb::config_store {

struct WindowPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowPosition&) const = default;
};

struct WindowSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The launcher's shortcut while `global_shortcut` is none; never written to the settings.
inline constexpr char kDefaultShortcut[] = "Option+Command+P";

struct QuillbeaconConfig {
  uint32_t config_version = 0;
  std::optional<std::string> global_shortcut;
  std::map<std::string, WindowPosition> window_positions;  // by monitor key
  std::map<std::string, WindowSize> window_sizes;          // by monitor key
  std::optional<WindowPosition> last_window_position;
  std::optional<WindowSize> last_window_size;
  std::optional<std::string> device_id;
  std::optional<std::string> vault_path;
  std::optional<std::string> app_mode;
  std::optional<std::string> enhancer_mode;
  // Top-level keys the record does not define; nested objects sorted by key.
  std::map<std::string, nlohmann::json> extra;

  bool operator==(const QuillbeaconConfig&) const = default;
};

class ConfigStoreError {
 public:
  enum class Kind { Read, Parse, Serialize, Write };

  ConfigStoreError(Kind kind, std::filesystem::path path, std::string cause)
      : kind_(kind), path_(std::move(path)), cause_(std::move(cause)) {}

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  // "failed to <read|parse|serialize|write> config at <path>: <cause>".
  std::string message() const;

 private:
  Kind kind_;
  std::filesystem::path path_;
  std::string cause_;
};

// The record as the file's text: indented by two spaces, defined keys in
// order (absent values as null), then the extra keys; no final newline.
std::expected<std::string, std::string> serialize_config(const QuillbeaconConfig& config);

// The record from the file's text (not blank), or the reader's message with
// its line and column. Values nested deeper than 128 levels and anything
// after the top-level object but white space (a NUL byte included) fail.
std::expected<QuillbeaconConfig, std::string> parse_config(std::string_view text);

class ConfigStore {
 public:
  // Reads the settings file. A missing, empty or blank file gives the
  // default record; nothing is written. A path that holds anything but a
  // regular file (or a link to one), such as a FIFO, fails with `Parse`
  // without waiting on it.
  static std::expected<ConfigStore, ConfigStoreError> load(const std::filesystem::path& settings_file);

  const std::filesystem::path& path() const { return shared_->path; }

  QuillbeaconConfig snapshot() const;

  // Runs `reader` on the record under the shared lock.
  template <class Reader>
  auto read(Reader&& reader) const {
    std::shared_lock lock(shared_->mutex);
    return reader(static_cast<const QuillbeaconConfig&>(shared_->config));
  }

  // Saves the record as `modifier` changes it, all under the write lock;
  // the record changes only when the save succeeded.
  std::expected<void, ConfigStoreError> update(const std::function<void(QuillbeaconConfig&)>& modifier);

  std::optional<std::filesystem::path> get_vault_path() const;
  // Stores the path's text (invalid UTF-8 replaced), or none, and saves;
  // as with `update`, a failed save leaves the record as it was.
  std::expected<void, ConfigStoreError> set_vault_path(const std::optional<std::filesystem::path>& path);

 private:
  struct Shared {
    std::filesystem::path path;
    mutable std::shared_mutex mutex;
    QuillbeaconConfig config;
  };
  explicit ConfigStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // Writes `config` to the file; the caller holds the write lock.
  std::expected<void, ConfigStoreError> write_locked(const QuillbeaconConfig& config) const;

  std::shared_ptr<Shared> shared_;
};

}  // namespace qb::config_store
