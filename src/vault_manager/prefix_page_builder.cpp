/*
 * Runs one background thread that waits for the content to go quiet, plans which pages are due,
 * computes them through its own reader and stores them in batches through the shared cache.
 * content_changed() wakes it and cancels a running build through a stop token; a batch refused as
 * out of date makes another build due. run_mutex_ spans a whole build, so the reader is swapped
 * only under that lock. Locks nest in the order run_mutex_, cache_mutex, signal_mutex_.
 */
#include "vault_manager/prefix_page_builder.h"

#include <algorithm>

#include "common/diagnostics.h"
#include "common/freed_memory.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

using Clock = std::chrono::steady_clock;

// Pages are stored in batches of about this much computing, so a build of
// many small pages writes a few transactions, not one per page.
constexpr auto kComputingPerBatch = std::chrono::milliseconds(100);

}  // namespace

std::unique_lock<std::mutex> PrefixPageBuilder::stop_and_pause_builds() {
  {
    std::lock_guard lock(signal_mutex_);
    running_build_.request_stop();
  }
  // signal_mutex_ is released by now: the ending build may need it in build_again() before it
  // gives up run_mutex_.
  return std::unique_lock(run_mutex_);
}

void PrefixPageBuilder::use_reader(std::optional<cache_db::CacheDatabase> reader,
                                   const std::unique_lock<std::mutex>&) {
  reader_ = std::move(reader);
}

void PrefixPageBuilder::content_changed() {
  std::lock_guard lock(signal_mutex_);
  if (stopping_) return;
  changed_ = true;
  running_build_.request_stop();
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  signal_.notify_all();
}

void PrefixPageBuilder::build_again() {
  std::lock_guard lock(signal_mutex_);
  // No notify: the builder thread itself calls this and tests changed_ before it next sleeps.
  changed_ = true;
}

void PrefixPageBuilder::stop() {
  std::thread running;
  {
    std::lock_guard lock(signal_mutex_);
    stopping_ = true;
    running_build_.request_stop();
    // Moved out so that the join happens without the lock, which run() needs to see stopping_; a
    // second call finds nothing to join.
    running = std::move(thread_);
  }
  signal_.notify_all();
  if (running.joinable()) running.join();
}

void PrefixPageBuilder::run() {
  lower_thread_priority();
  Clock::time_point rested = Clock::now();
  while (true) {
    std::stop_token stop;
    {
      std::unique_lock lock(signal_mutex_);
      signal_.wait(lock, [this] { return changed_ || stopping_; });
      // Quiet: no change for `quiet`, and the rest after the last build over.
      do {
        // A change during the wait starts it over. After a build from 0 to 10 s with the rest on,
        // a change at 12 s and 1 s of quiet wait until max(13, 20) = 20 s.
        if (stopping_) return;
        changed_ = false;
      } while (signal_.wait_until(lock, std::max(Clock::now() + settings_.quiet, rested),
                                  [this] { return changed_ || stopping_; }));
      // A stop request cannot be withdrawn, so each build gets a fresh source, set under the lock
      // so that a later change reaches it.
      running_build_ = std::stop_source();
      stop = running_build_.get_token();
    }
    Clock::time_point started = Clock::now();
    bool built = build(stop);
    common::return_freed_memory();  // the term list of a whole vault, and the pages
    if (built && settings_.built) settings_.built();
    Clock::time_point ended = Clock::now();
    rested = settings_.rest ? ended + (ended - started) : ended;
  }
}

bool PrefixPageBuilder::build(const std::stop_token& stop) {
  std::lock_guard lock(run_mutex_);
  if (!reader_) return false;
  auto failed = [&](const sql::Error& error) {
    if (!stop.stop_requested()) common::log_error_line("Warning: Short searches are not sped up: " + error.message());
    return false;
  };
  for (cache_db::PlanScope scope : {cache_db::PlanScope::StoredPages, cache_db::PlanScope::AllPrefixes}) {
    auto plan = reader_->plan_prefix_pages(scope, settings_.min_matches, stop);
    if (!plan) return failed(plan.error());
    if (!*plan) return true;
    std::vector<cache_db::PrefixPage> batch;
    Clock::time_point batch_started = Clock::now();
    for (const std::string& prefix : (*plan)->prefixes) {
      auto page = reader_->compute_prefix_page(prefix, (*plan)->version, stop);
      if (!page) return failed(page.error());
      if (!*page) {
        build_again();  // the content changed under the plan
        return false;
      }
      batch.push_back(std::move(**page));
      if (settings_.page_computed) settings_.page_computed();
      // At 30 ms a page, the fourth (120 ms) triggers the store; time spent storing is not
      // counted.
      if (Clock::now() - batch_started >= kComputingPerBatch) {
        if (!store((*plan)->version, batch, false)) return false;
        batch.clear();
        batch_started = Clock::now();
      }
    }
    // Only the last store of the second pass carries this mark, and it is made even with no pages
    // left over.
    bool complete = scope == cache_db::PlanScope::AllPrefixes;
    if ((complete || !batch.empty()) && !store((*plan)->version, batch, complete)) return false;
  }
  return true;
}

bool PrefixPageBuilder::store(int64_t version, const std::vector<cache_db::PrefixPage>& pages, bool complete) {
  std::lock_guard lock(inner_.cache_mutex);
  if (!inner_.cache) return false;
  auto stored = inner_.cache->store_prefix_pages(version, pages, complete);
  if (!stored) {
    common::log_error_line("Warning: Short searches are not sped up: " + stored.error().message());
    return false;
  }
  if (!*stored) build_again();
  return *stored;
}

}  // namespace qb::vault_manager
