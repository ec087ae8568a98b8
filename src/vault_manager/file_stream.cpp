// Streaming parsed prompt files into the cache: a pool of parser threads
// runs a bounded window ahead of the one writer, bounded in files and in
// bytes, so a vault of any size or make is indexed in about the same memory.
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
// The file bytes claimed by the parsers and not yet written, at most (a
// larger file still goes through alone): big files would otherwise keep
// the window's worth of texts in memory at once.
constexpr uint64_t kParseBytes = 32u << 20;

}  // namespace

void parse_in_order(const std::vector<FoundFile>& files, const ParsedRun& take) {
  std::vector<std::optional<ParseResult>> window(kParseWindow);
  std::mutex mutex;
  std::condition_variable parsed, room;
  size_t next = 0;   // the next file a worker claims
  size_t taken = 0;  // files handed to `take`
  uint64_t claimed_bytes = 0;  // of the files from `taken` to `next`
  bool stopped = false;

  auto may_claim = [&] {
    if (next >= files.size() || next >= taken + kParseWindow) return false;
    return claimed_bytes == 0 || claimed_bytes + files[next].size <= kParseBytes;
  };
  auto work = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      room.wait(lock, [&] { return stopped || next >= files.size() || may_claim(); });
      if (stopped || next >= files.size()) return;
      size_t index = next++;
      claimed_bytes += files[index].size;
      lock.unlock();
      ParseResult result = file_parser::parse_markdown_file(files[index].path);
      lock.lock();
      window[index % kParseWindow] = std::move(result);
      if (index == taken) parsed.notify_one();
    }
  };
  size_t threads = std::min({static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency())),
                             kMostParseThreads, files.size()});
  std::vector<std::jthread> pool;
  for (size_t i = 0; i < threads; ++i) pool.emplace_back(work);

  std::vector<ParseResult> run;
  while (taken < files.size()) {
    run.clear();
    {
      std::unique_lock lock(mutex);
      parsed.wait(lock, [&] { return window[taken % kParseWindow].has_value(); });
      for (size_t at = taken; at < files.size() && run.size() < kParseWindow; ++at) {
        auto& slot = window[at % kParseWindow];
        if (!slot) break;
        run.push_back(std::move(*slot));
        slot.reset();
      }
    }
    size_t first = taken;
    size_t run_size = run.size();
    bool more = take(first, std::span<ParseResult>(run));
    run.clear();  // the texts go before their bytes count as free
    {
      std::lock_guard lock(mutex);
      for (size_t at = first; at < first + run_size; ++at) claimed_bytes -= files[at].size;
      taken += run_size;
      stopped = !more;
    }
    room.notify_all();
    if (!more) break;
  }
}  // the pool is joined before the window goes

sql::Result<std::vector<std::string>> write_prompt_files(cache_db::CacheDatabase::BatchWriter& writer,
                                                         const std::filesystem::path& folder,
                                                         const std::vector<FoundFile>& files,
                                                         const ParseFailed& failed) {
  std::vector<std::string> keys;
  std::vector<cache_db::BatchEntry> entries;
  sql::Result<void> written;
  parse_in_order(files, [&](size_t first, std::span<ParseResult> run) {
    size_t run_keys = keys.size();
    for (size_t i = 0; i < run.size(); ++i) {
      if (run[i]) keys.push_back(vault_relative_path(folder, files[first + i].path));
      else failed(files[first + i].path, run[i].error());
    }
    // The entries point into `keys`, so they are built once it stopped growing.
    entries.clear();
    for (size_t i = 0; i < run.size(); ++i) {
      if (!run[i]) continue;
      const file_parser::Document& document = *run[i];
      entries.push_back({keys[run_keys++], document.title, document.body, document.content_hash,
                         document.created_at, document.modified_at, document.is_favorite, files[first + i].stamp});
    }
    written = writer.write(entries);
    return written.has_value();
  });
  if (!written) return std::unexpected(written.error());
  return keys;
}

}  // namespace qb::vault_manager
