// Streaming parsed prompt files into the cache: a pool of parser threads
// runs a bounded window ahead of the one writer, so a vault of any size
// is indexed in about the same memory.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

constexpr size_t kMostParseThreads = 16;
// Parsed files waiting for the writer, at most; the writer takes up to
// this many at a time, in one batch.
constexpr size_t kParseWindow = 256;

using ParseResult = std::expected<file_parser::Document, file_parser::ParseError>;

// Parses `paths` on worker threads and hands the results to `take` on the
// calling thread in input order, a run of consecutive files at a time
// (`first` is the index of the run's first file). The workers stay within
// kParseWindow files of what `take` has had. `take` returns false to stop.
template <class Take>
void parse_in_order(const std::vector<std::filesystem::path>& paths, Take take) {
  std::vector<std::optional<ParseResult>> window(kParseWindow);
  std::mutex mutex;
  std::condition_variable parsed, room;
  size_t next = 0;   // the next file a worker claims
  size_t taken = 0;  // files handed to `take`
  bool stopped = false;

  auto work = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      room.wait(lock, [&] { return stopped || next >= paths.size() || next < taken + kParseWindow; });
      if (stopped || next >= paths.size()) return;
      size_t index = next++;
      lock.unlock();
      ParseResult result = file_parser::parse_markdown_file(paths[index]);
      lock.lock();
      window[index % kParseWindow] = std::move(result);
      if (index == taken) parsed.notify_one();
    }
  };
  size_t threads = std::min({static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency())),
                             kMostParseThreads, paths.size()});
  std::vector<std::jthread> pool;
  for (size_t i = 0; i < threads; ++i) pool.emplace_back(work);

  std::vector<ParseResult> run;
  while (taken < paths.size()) {
    run.clear();
    {
      std::unique_lock lock(mutex);
      parsed.wait(lock, [&] { return window[taken % kParseWindow].has_value(); });
      for (size_t at = taken; at < paths.size() && run.size() < kParseWindow; ++at) {
        auto& slot = window[at % kParseWindow];
        if (!slot) break;
        run.push_back(std::move(*slot));
        slot.reset();
      }
    }
    size_t first = taken;
    bool more = take(first, std::span<ParseResult>(run));
    {
      std::lock_guard lock(mutex);
      taken += run.size();
      stopped = !more;
    }
    room.notify_all();
    if (!more) break;
  }
}  // the pool is joined before the window goes

}  // namespace

sql::Result<std::vector<std::string>> write_prompt_files(cache_db::CacheDatabase::BatchWriter& writer,
                                                         const std::filesystem::path& folder,
                                                         const std::vector<std::filesystem::path>& paths,
                                                         const ParseFailed& failed) {
  std::vector<std::string> keys;
  std::vector<cache_db::BatchEntry> entries;
  sql::Result<void> written;
  parse_in_order(paths, [&](size_t first, std::span<ParseResult> run) {
    size_t run_keys = keys.size();
    for (size_t i = 0; i < run.size(); ++i) {
      if (run[i]) keys.push_back(vault_relative_path(folder, paths[first + i]));
      else failed(paths[first + i], run[i].error());
    }
    // The entries point into `keys`, so they are built once it stopped growing.
    entries.clear();
    for (const ParseResult& result : run) {
      if (!result) continue;
      const file_parser::Document& document = *result;
      entries.push_back({keys[run_keys++], document.title, document.body, document.content_hash,
                         document.created_at, document.modified_at, document.is_favorite});
    }
    written = writer.write(entries);
    return written.has_value();
  });
  if (!written) return std::unexpected(written.error());
  return keys;
}

}  // namespace qb::vault_manager
