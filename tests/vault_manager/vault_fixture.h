// A temporary vault with its settings file, a vault service on it and a
// sink that records the events the service sends.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/captured_lines.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "vault_manager/vault_manager.h"

namespace qb::test {

class RecordingSink : public shell::EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Event& event : events_) n += event.name == name;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// A chain of folders below `parent` whose absolute path is longer than the
// system allows, so the deepest ones cannot be opened by path, not even by
// root. Removed again (by descriptor) when the object goes.
class DeepFolder {
 public:
  explicit DeepFolder(const std::filesystem::path& parent) : parent_(parent) {
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; fd >= 0 && depth < kDepth; ++depth) {
      ::mkdirat(fd, kName.c_str(), 0777);
      int next = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepFolder() {
    for (int depth = kDepth - 1; depth >= 0; --depth) {
      int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY);
      for (int i = 0; fd >= 0 && i < depth; ++i) {
        int next = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
      }
      if (fd < 0) continue;
      ::unlinkat(fd, kName.c_str(), AT_REMOVEDIR);
      ::close(fd);
    }
  }

 private:
  static constexpr int kDepth = 25;
  inline static const std::string kName = std::string(200, 'd');
  std::filesystem::path parent_;
};

// Watcher settings whose notifier never reports anything, for tests that
// change files and must not race the watcher.
inline vault_manager::WatcherSettings without_watching() {
  struct Silent : vault_manager::ChangeNotifier {};
  vault_manager::WatcherSettings settings;
  settings.watch_folder = [](const std::filesystem::path&, vault_manager::ChangeCallback) {
    return std::expected<std::unique_ptr<vault_manager::ChangeNotifier>, std::string>(std::make_unique<Silent>());
  };
  return settings;
}

class VaultFixture : public ::testing::Test {
 protected:
  VaultFixture() { std::filesystem::create_directory(vault_); }

  std::filesystem::path settings_file() const { return home_ / "quillbeacon.json"; }

  config_store::ConfigStore settings() {
    auto store = config_store::ConfigStore::load(settings_file());
    EXPECT_TRUE(store) << store.error().message();
    return *store;
  }

  // A vault service on the settings file as it is now.
  vault_manager::VaultManager start(vault_manager::WatcherSettings watcher = {},
                                    vault_manager::PrefixPageSettings pages = {}) {
    auto manager = vault_manager::VaultManager::create(sink_, settings(), watcher, pages);
    EXPECT_TRUE(manager) << manager.error().message();
    if (!manager) std::abort();
    return *manager;
  }

  // A service whose vault is `vault_`, chosen and indexed.
  vault_manager::VaultManager start_indexed(vault_manager::WatcherSettings watcher = {}) {
    vault_manager::VaultManager manager = start(watcher);
    auto chosen = manager.set_vault_directory(vault_);
    EXPECT_TRUE(chosen) << chosen.error().message();
    auto indexed = manager.index_vault();
    EXPECT_TRUE(indexed) << indexed.error().message();
    return manager;
  }

  void write_prompt(std::string_view relative, std::string_view content) const { write_file(vault_ / relative, content); }

  static std::optional<cache_db::FileMetadata> row(const vault_manager::VaultManager& manager,
                                                   std::string_view file_path) {
    auto rows = manager.search_files("", std::nullopt, std::nullopt);
    if (!rows) return std::nullopt;
    for (const cache_db::FileMetadata& metadata : *rows)
      if (metadata.file_path == file_path) return metadata;
    return std::nullopt;
  }

  // Whether `line` went to standard error after the first `skip` lines.
  bool logged(std::string_view line, size_t skip = 0) const {
    auto err = lines_.err();
    return std::find(err.begin() + static_cast<std::ptrdiff_t>(std::min(skip, err.size())), err.end(), line) !=
           err.end();
  }

  static std::vector<std::string> paths(const std::vector<cache_db::FileMetadata>& rows) {
    std::vector<std::string> paths;
    for (const cache_db::FileMetadata& metadata : rows) paths.push_back(metadata.file_path);
    return paths;
  }

  TempDir home_;
  std::filesystem::path vault_ = home_ / "vault";
  RecordingSink sink_;
  CapturedLines lines_;
};

}  // namespace qb::test
