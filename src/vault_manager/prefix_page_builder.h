// The builder of the short prefixes' stored pages
// (`cache_db::CacheDatabase::plan_prefix_pages`): a thread of its own, at a
// lower priority, with a read-only connection of its own to the cache in
// use, that builds the pages once the full-text content has been quiet and
// stores them through the vault's cache. Internal to vault_manager.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "cache_db/cache_db.h"
#include "vault_manager/vault_manager.h"

namespace qb::vault_manager {

class PrefixPageBuilder {
 public:
  PrefixPageBuilder(VaultManager::Inner& inner, PrefixPageSettings settings)
      : inner_(inner), settings_(std::move(settings)) {}
  PrefixPageBuilder(const PrefixPageBuilder&) = delete;
  PrefixPageBuilder& operator=(const PrefixPageBuilder&) = delete;
  ~PrefixPageBuilder() { stop(); }

  // Ends a running build and keeps the next from starting while the
  // returned lock lives. Taken before the cache's lock.
  std::unique_lock<std::mutex> stop_and_pause_builds();
  // The connection builds read through: one to the cache now in use, or
  // none without a cache. The caller holds `stop_and_pause_builds()`'s lock.
  void use_reader(std::optional<cache_db::CacheDatabase> reader, const std::unique_lock<std::mutex>& held);
  // The full-text content may have changed: the running build ends, and
  // another follows once the content has been quiet. The first call starts
  // the thread.
  void content_changed();
  // Ends the thread and waits for it; later calls do nothing.
  void stop();

 private:
  void run();
  // Builds what the plans list; whether every page is current at the end.
  bool build(const std::stop_token& stop);
  // Stores a batch through the vault's cache; false when the content has
  // changed since (another build is then due) or the cache failed.
  bool store(int64_t version, const std::vector<cache_db::PrefixPage>& pages, bool complete);
  // Asks for another build without ending this one (it has ended).
  void build_again();

  VaultManager::Inner& inner_;
  const PrefixPageSettings settings_;
  std::mutex run_mutex_;  // held by a build and by `stop_and_pause_builds()`'s lock
  std::optional<cache_db::CacheDatabase> reader_;  // under run_mutex_
  std::mutex signal_mutex_;
  std::condition_variable signal_;
  bool changed_ = false;             // under signal_mutex_
  bool stopping_ = false;            // under signal_mutex_
  std::stop_source running_build_;   // under signal_mutex_
  std::thread thread_;               // under signal_mutex_
};

}  // namespace qb::vault_manager
