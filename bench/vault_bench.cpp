// Benchmarks of the vault service, each set against a floor measured in the
// same run:
// - reindex/N: a full re-index of N prompt files, against one thread that
//   reads every file and writes path, title and body into the same schema
//   in one transaction with prepared statements, into the full-text table
//   as first laid out (timed before and after ours, the mean); also the
//   writer thread's CPU time against the floor's, and the peak resident
//   memory during the re-index.
// - search/N: `search_files` + `get_search_result_count` over typed
//   prefixes, against the statements as first written (one statement that
//   highlights every match), prepared once and run bare, on the same cache
//   file and on a copy of it in the first layout (no prefix indexes); also
//   the peak resident memory while they run. By query length (one letter,
//   two, more), against the same search without the short prefixes' stored
//   pages (on a copy of the cache without them); and what the pages cost: a
//   build of all of them, the rebuild after one file changed, their number
//   and their size in the file.
// - change_to_event: from writing a prompt file to its "vault://updated".
// - reconcile/N: a start with an unchanged vault of N files (the stored
//   cache brought in line with the folder), and with 1,000 of the files
//   changed, against the walk of the folder alone and against a full
//   re-index.
// - search_during_reindex/N: the search of search/N while a full re-index
//   of the same vault runs, against the same search with nothing running.
// - big_files/N: the peak resident memory above idle while N files of just
//   under 4 MiB are indexed.
//
//   vault_bench [--quick] [Google Benchmark flags, such as --benchmark_format=json]
//
// --quick (or QB_BENCH_QUICK=1) runs 1,000 files and a few changes, in
// seconds. The prompt texts come from $QB_SHARED_DATA/prompts-cc0.csv; the
// run is skipped when that file is missing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <thread>

#include "cache_db/cache_db.h"
#include "cache_db/search_statements.h"
#include "common/diagnostics.h"
#include "support/prompt_corpus.h"
#include "support/reference_search.h"
#include "vault_manager/vault_manager.h"

namespace qb::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::GeneratedVault;
using test::PromptRow;
using test::generate_vault;
using test::read_prompt_csv;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The calling thread's CPU time: what the load of other processes moves
// far less than the wall clock.
double thread_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

template <class Work>
Timing timed(Work work) {
  auto start = Clock::now();
  double cpu_start = thread_cpu_seconds();
  work();
  return {seconds_since(start), thread_cpu_seconds() - cpu_start};
}

class CountingSink : public shell::EventSink {
 public:
  void emit_all(std::string_view event, const nlohmann::ordered_json&) override {
    if (event == "vault://updated") ++updated;
  }
  std::atomic<size_t> updated{0};
};

struct Workspace {
  std::filesystem::path root;
  std::vector<PromptRow> rows;
  std::map<size_t, GeneratedVault> vaults;

  const GeneratedVault& vault(size_t files) {
    auto found = vaults.find(files);
    if (found != vaults.end()) return found->second;
    return vaults.emplace(files, generate_vault(rows, root / ("vault-" + std::to_string(files)), files)).first->second;
  }
};

Workspace* workspace = nullptr;

vault_manager::WatcherSettings without_watching() {
  struct Silent : vault_manager::ChangeNotifier {};
  vault_manager::WatcherSettings settings;
  settings.watch_folder = [](const std::filesystem::path&, vault_manager::ChangeCallback) {
    return std::expected<std::unique_ptr<vault_manager::ChangeNotifier>, std::string>(std::make_unique<Silent>());
  };
  return settings;
}

// A vault service on `vault`, with its cache opened (and created when missing).
vault_manager::VaultManager open_service(CountingSink& sink, const GeneratedVault& vault,
                                         vault_manager::WatcherSettings watcher,
                                         vault_manager::PrefixPageSettings pages = {}) {
  auto config =
      config_store::ConfigStore::load(workspace->root / ("settings-" + vault.folder.filename().string() + ".json"));
  auto manager = vault_manager::VaultManager::create(sink, *config, std::move(watcher), std::move(pages));
  if (!manager || !manager->set_vault_directory(vault.folder)) std::abort();
  return *manager;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// Resets the kernel's peak-RSS mark, so the next reading covers only what follows.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The floor: one thread, no parsing, one transaction with prepared
// statements, into the full-text table without prefix indexes.
Timing floor_timing(const GeneratedVault& vault) {
  std::filesystem::path scratch = workspace->root / "floor.db";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(scratch.string() + suffix);
  // The cache lays down its schema; the floor then writes through a bare
  // connection set up as the cache's own.
  if (!cache_db::CacheDatabase::open(scratch)) std::abort();
  auto bare = sql::Connection::open(scratch);
  // The floor keeps the first layout's page size whatever the cache's own.
  if (!bare || !bare->execute_batch("PRAGMA journal_mode=DELETE; PRAGMA page_size=4096; VACUUM; "
                                    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"))
    std::abort();
  sql::Connection& db = *bare;
  // The full-text table as first laid out, and no counting of its changes:
  // what indexing cost before.
  if (!db.execute_batch("DROP TABLE file_fts; " + std::string(test::kReferenceFullTextTable))) std::abort();
  auto listed = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'trigger'");
  if (!listed) std::abort();
  auto triggers = listed->collect([](const sql::Row& row) { return row.text(0); });
  if (!triggers) std::abort();
  for (const std::string& trigger : *triggers)
    if (!db.execute_batch("DROP TRIGGER " + trigger)) std::abort();
  return timed([&] {
    auto transaction = sql::Transaction::begin(db);
    auto metadata = db.prepare(
        "INSERT INTO file_metadata (file_path, title, body_preview, file_hash, created_at, modified_at) "
        "VALUES (?1, ?2, ?3, '', 0, 0)");
    auto full_text = db.prepare("INSERT INTO file_fts (rowid, title, body) VALUES (?1, ?2, ?3)");
    if (!transaction || !metadata || !full_text) std::abort();
    for (const auto& file : vault.files) {
      std::string body = read_all(file);
      std::string title = file.stem().string();
      std::string path = file.lexically_relative(vault.folder).string();
      if (!metadata->reset() || !metadata->bind_all(path, title, std::string_view(body).substr(0, 500)) ||
          !metadata->execute() || !full_text->reset() || !full_text->bind_all(db.last_insert_rowid(), title, body) ||
          !full_text->execute())
        std::abort();
    }
    if (!transaction->commit()) std::abort();
  });
}

void reindex(benchmark::State& state, size_t files) {
  const GeneratedVault& vault = workspace->vault(files);
  Timing floor, ours;
  double peak = 0;
  for (auto _ : state) {
    Timing before = floor_timing(vault);
    std::filesystem::remove_all(vault.folder / ".quillbeacon");
    CountingSink sink;
    vault_manager::VaultManager manager = open_service(sink, vault, without_watching());
    reset_peak_memory();
    std::expected<uint64_t, vault_manager::VaultError> indexed;
    ours = timed([&] { indexed = manager.index_vault(); });
    peak = peak_memory_mib();
    if (!indexed || *indexed != files) std::abort();
    state.SetIterationTime(ours.wall);
    // On a loaded machine the floor drifts during a long run: it is taken
    // on both sides of ours.
    Timing after = floor_timing(vault);
    floor = {(before.wall + after.wall) / 2, (before.cpu + after.cpu) / 2};
  }
  double per_file = 1e6 / static_cast<double>(files);
  state.counters["us_per_file"] = ours.wall * per_file;
  state.counters["floor_us_per_file"] = floor.wall * per_file;
  state.counters["vs_floor"] = ours.wall / floor.wall;
  // The writer is the calling thread (the parsers run beside it).
  state.counters["writer_cpu_vs_floor"] = ours.cpu / floor.cpu;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["vault_MiB"] = static_cast<double>(vault.bytes) / (1024.0 * 1024.0);
}

// What a user types, letter by letter: one word, then two; and the blank
// query of a window just opened.
std::vector<std::string> typed_queries() {
  std::vector<std::string> queries = {"", "a", "w", "wr", "write", "the", "developer e"};
  for (std::string word : {"translator", "javascript", "marketing", "interview", "story"})
    for (size_t letters = 1; letters <= std::min<size_t>(8, word.size()); ++letters)
      queries.push_back(word.substr(0, letters));
  for (std::string second : {"english", "python", "writer"})
    for (size_t letters = 1; letters <= 5; ++letters) queries.push_back("act " + second.substr(0, letters));
  return queries;
}

// The search statements as first written, prepared once on a connection.
struct BareSearch {
  sql::Connection connection;
  sql::Statement page, count, browse, browse_count;

  explicit BareSearch(const std::filesystem::path& file)
      : connection(*sql::Connection::open(file)),
        page(*connection.prepare(test::kReferencePage)),
        count(*connection.prepare(test::kReferenceCount)),
        browse(*connection.prepare(cache_db::kBrowsePage)),
        browse_count(*connection.prepare("SELECT COUNT(*) FROM file_metadata")) {}

  // The page of 20 and the total, as the search command asks for them.
  void run(const std::string& query) {
    std::string expression = cache_db::escape_fts5_query(query);
    auto read_count = [](const sql::Row& row) { return row.int64(0); };
    bool done = false;
    if (expression.empty()) {
      done = browse.reset() && browse.bind_all(int64_t{20}, int64_t{0}) &&
             browse.collect(cache_db::file_metadata_from_row) && browse_count.reset() && browse_count.first(read_count);
    } else {
      done = page.reset() && page.bind_all(expression, "20", "0", "64") &&
             page.collect(cache_db::file_metadata_from_row) && count.reset() && count.bind_all(expression) &&
             count.first(read_count);
    }
    if (!done) std::abort();
  }
};

// A copy of the cache in the first layout: the full-text table without
// prefix indexes and no index in browse order, the same rows and rowids.
std::filesystem::path first_layout_copy(sql::Connection& cache, const std::filesystem::path& copy) {
  std::filesystem::remove(copy);
  if (!cache.execute("VACUUM INTO ?1", copy.string())) std::abort();
  auto old = sql::Connection::open(copy);
  if (!old || !old->execute_batch("CREATE TABLE saved AS SELECT rowid AS id, title, body FROM file_fts; "
                                  "DROP TABLE file_fts; " + std::string(test::kReferenceFullTextTable) + "; "
                                  "INSERT INTO file_fts (rowid, title, body) SELECT id, title, body FROM saved; "
                                  "DROP TABLE saved; DROP INDEX idx_browse_order; "
                                  "PRAGMA journal_mode=DELETE; PRAGMA page_size=4096; VACUUM"))
    std::abort();
  return copy;
}

// The short prefixes' builder, timed: its builds end with a call on its own
// thread, which reads that thread's CPU time.
class PageBuilds {
 public:
  vault_manager::PrefixPageSettings settings() {
    vault_manager::PrefixPageSettings pages;
    pages.quiet = std::chrono::milliseconds(0);
    pages.rest = false;  // each build is timed on its own
    pages.built = [this] {
      std::lock_guard lock(mutex_);
      builder_cpu_ = thread_cpu_seconds();
      ++builds_;
      built_.notify_all();
    };
    return pages;
  }

  // The build that `change` asks for, until its pages are current: wall
  // time from the end of `change`, and the builder's CPU time.
  template <class Change>
  Timing time(sql::Connection& cache, Change change) {
    size_t builds;
    double cpu;
    {
      std::lock_guard lock(mutex_);
      builds = builds_;
      cpu = builder_cpu_;
    }
    change();
    auto start = Clock::now();
    wait_for_current_pages(cache, builds);
    std::lock_guard lock(mutex_);
    return {seconds_since(start), builder_cpu_ - cpu};
  }

  void wait_for_current_pages(sql::Connection& cache, size_t builds_before = 0) {
    auto current = [&] {
      return *cache.query_row("SELECT version = pages_version IS 1 FROM full_text_state",
                              [](const sql::Row& row) { return row.int64(0); }) == 1;
    };
    std::unique_lock lock(mutex_);
    built_.wait(lock, [&] { return builds_ > builds_before && current(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable built_;
  size_t builds_ = 0;        // under mutex_
  double builder_cpu_ = 0;   // under mutex_
};

// A copy of the cache without the short prefixes' pages: searched through
// the same code, it answers every query as it was answered before them.
std::filesystem::path copy_without_pages(sql::Connection& cache, const std::filesystem::path& copy) {
  std::filesystem::remove(copy);
  if (!cache.execute("VACUUM INTO ?1", copy.string())) std::abort();
  auto old = sql::Connection::open(copy);
  if (!old || !old->execute_batch("DELETE FROM prefix_hit; DELETE FROM prefix_page")) std::abort();
  return copy;
}

// One letter, two letters, or more (a longer word, or two words).
enum class QueryLength { OneLetter, TwoLetters, Longer, Blank };

QueryLength length_of(const std::string& query) {
  if (query.empty()) return QueryLength::Blank;
  if (query.find(' ') != std::string::npos || query.size() > 2) return QueryLength::Longer;
  return query.size() == 1 ? QueryLength::OneLetter : QueryLength::TwoLetters;
}

void search(benchmark::State& state, size_t files) {
  const GeneratedVault& vault = workspace->vault(files);
  CountingSink sink;
  PageBuilds builds;
  vault_manager::VaultManager manager = open_service(sink, vault, without_watching(), builds.settings());
  if (manager.get_file_count() != static_cast<int64_t>(files) && !manager.index_vault()) std::abort();
  std::filesystem::path cache_file = vault.folder / ".quillbeacon" / "cache.db";
  BareSearch same_file(cache_file);
  builds.wait_for_current_pages(same_file.connection);

  // Every page from nothing, then the rebuild after one file's change.
  auto edit = [&, round = 0]() mutable {
    std::ofstream(vault.files[files / 2], std::ios::app) << "\nEdited " << ++round << "\n";
    if (manager.reconcile() != true) std::abort();
  };
  Timing full_build = builds.time(same_file.connection, [&] {
    if (!same_file.connection.execute_batch(
            "DELETE FROM prefix_hit; DELETE FROM prefix_page; UPDATE full_text_state SET pages_version = NULL"))
      std::abort();
    edit();
  });
  Timing rebuild = builds.time(same_file.connection, edit);
  auto scalar = [&](std::string_view sql) {
    return static_cast<double>(*same_file.connection.query_row(sql, [](const sql::Row& row) { return row.int64(0); }));
  };
  state.counters["pages"] = scalar("SELECT COUNT(*) FROM prefix_page");
  state.counters["pages_build_s"] = full_build.wall;
  state.counters["pages_build_cpu_s"] = full_build.cpu;
  state.counters["rebuild_after_edit_s"] = rebuild.wall;
  state.counters["rebuild_after_edit_cpu_s"] = rebuild.cpu;
  state.counters["pages_stored_MiB"] =
      scalar("SELECT SUM(pgsize) FROM dbstat WHERE name IN ('prefix_page', 'prefix_hit')") / (1024.0 * 1024.0);

  BareSearch first_layout(first_layout_copy(same_file.connection, workspace->root / "first-layout.db"));
  auto without_pages = cache_db::CacheDatabase::open_reader(
      copy_without_pages(same_file.connection, workspace->root / "without-pages.db"));
  if (!without_pages) std::abort();

  std::vector<std::string> queries = typed_queries();
  std::vector<double> ours, bare, bare_first;
  std::map<QueryLength, std::pair<std::vector<double>, std::vector<double>>> by_length;  // ours, before the pages
  auto time_us = [](auto run) {
    auto start = Clock::now();
    run();
    return seconds_since(start) * 1e6;
  };
  reset_peak_memory();  // pages of the cache file mapped for reading count here too
  for (auto _ : state) {
    double total = 0;
    for (int round = 0; round < 5; ++round) {
      for (const std::string& query : queries) {
        ours.push_back(time_us([&] {
          if (!manager.search_files(query, 20, 0) || !manager.get_search_result_count(query)) std::abort();
        }));
        total += ours.back() / 1e6;
        auto& [mine, before] = by_length[length_of(query)];
        mine.push_back(ours.back());
        before.push_back(time_us([&] {
          if (!without_pages->search_files(query, 20, 0) || !without_pages->get_search_result_count(query))
            std::abort();
        }));
        bare.push_back(time_us([&] { same_file.run(query); }));
        bare_first.push_back(time_us([&] { first_layout.run(query); }));
      }
    }
    state.SetIterationTime(total);
  }
  for (auto [name, fraction] : {std::pair{"p50", 0.50}, {"p95", 0.95}, {"p99", 0.99}}) {
    double mine = percentile(ours, fraction);
    state.counters[std::string(name) + "_us"] = mine;
    state.counters[std::string("bare_") + name + "_us"] = percentile(bare, fraction);
    state.counters[std::string("first_layout_") + name + "_us"] = percentile(bare_first, fraction);
  }
  for (auto [length, label] : {std::pair{QueryLength::OneLetter, "one_letter"},
                               {QueryLength::TwoLetters, "two_letters"}, {QueryLength::Longer, "longer"}}) {
    const auto& [mine, before] = by_length[length];
    for (auto [name, fraction] : {std::pair{"p50", 0.50}, {"p95", 0.95}}) {
      state.counters[std::string(label) + "_" + name + "_us"] = percentile(mine, fraction);
      state.counters[std::string(label) + "_without_pages_" + name + "_us"] = percentile(before, fraction);
    }
  }
  state.counters["peak_rss_MiB"] = peak_memory_mib();
  state.counters["vs_bare_p95"] = percentile(bare, 0.95) / percentile(ours, 0.95);
  state.counters["vs_first_layout_p95"] = percentile(bare_first, 0.95) / percentile(ours, 0.95);
}

void change_to_event(benchmark::State& state, size_t changes) {
  const GeneratedVault& vault = workspace->vault(1000);
  CountingSink sink;
  vault_manager::VaultManager manager = open_service(sink, vault, vault_manager::WatcherSettings{});
  if (!manager.index_vault()) std::abort();
  std::vector<double> waits;
  for (auto _ : state) {
    for (size_t i = 0; i < changes; ++i) {
      size_t before = sink.updated;
      std::ofstream(vault.files[i], std::ios::app) << "\nEdited " << i << "\n";
      auto start = Clock::now();
      while (sink.updated == before && seconds_since(start) < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      waits.push_back(seconds_since(start) * 1e3);
    }
    state.SetIterationTime(std::accumulate(waits.begin(), waits.end(), 0.0) / 1e3);
  }
  state.counters["median_ms"] = percentile(waits, 0.5);
}

// A new service on the stored vault, as at a start, and its reconciliation.
void reconcile(benchmark::State& state, size_t files) {
  const GeneratedVault& vault = workspace->vault(files);
  CountingSink sink;
  Timing full, walk, unchanged, changed;
  for (auto _ : state) {
    {
      vault_manager::VaultManager manager = open_service(sink, vault, without_watching());
      full = timed([&] {
        if (!manager.index_vault()) std::abort();
      });
    }
    walk = timed([&] {
      if (!vault_manager::scan_markdown_files(vault.folder)) std::abort();
    });
    vault_manager::VaultManager manager = open_service(sink, vault, without_watching());
    unchanged = timed([&] {
      if (manager.reconcile() != false) std::abort();
    });
    const size_t edits = std::min<size_t>(1000, files);
    for (size_t i = 0; i < edits; ++i)
      std::ofstream(vault.files[i * (files / edits)], std::ios::app) << "\nQbzebra " << i << "\n";
    changed = timed([&] {
      if (manager.reconcile() != true) std::abort();
    });
    if (manager.get_search_result_count("qbzebra") != static_cast<int64_t>(edits)) std::abort();
    state.SetIterationTime(unchanged.wall);
  }
  state.counters["unchanged_ms"] = unchanged.wall * 1e3;
  state.counters["changed_1000_ms"] = changed.wall * 1e3;
  state.counters["walk_ms"] = walk.wall * 1e3;
  state.counters["full_reindex_ms"] = full.wall * 1e3;
  state.counters["unchanged_vs_walk"] = unchanged.wall / walk.wall;
}

void search_during_reindex(benchmark::State& state, size_t files) {
  const GeneratedVault& vault = workspace->vault(files);
  CountingSink sink;
  vault_manager::VaultManager manager = open_service(sink, vault, without_watching());
  if (manager.get_file_count() != static_cast<int64_t>(files) && !manager.index_vault()) std::abort();
  std::vector<std::string> queries = typed_queries();
  auto search_once = [&](const std::string& query) {
    auto start = Clock::now();
    if (!manager.search_files(query, 20, 0) || !manager.get_search_result_count(query)) std::abort();
    return seconds_since(start) * 1e6;
  };
  std::vector<double> idle, busy;
  for (auto _ : state) {
    for (const std::string& query : queries) idle.push_back(search_once(query));
    std::atomic<bool> done{false};
    Timing reindexed;
    std::thread reindex([&] {
      reindexed = timed([&] {
        if (!manager.index_vault()) std::abort();
      });
      done = true;
    });
    for (size_t i = 0; !done; ++i) busy.push_back(search_once(queries[i % queries.size()]));
    reindex.join();
    state.SetIterationTime(reindexed.wall);
    state.counters["reindex_us_per_file"] = reindexed.wall * 1e6 / static_cast<double>(files);
  }
  state.counters["searches"] = static_cast<double>(busy.size());
  for (auto [name, fraction] : {std::pair{"p50", 0.50}, {"p95", 0.95}, {"p99", 0.99}}) {
    state.counters[std::string(name) + "_us"] = percentile(busy, fraction);
    state.counters[std::string("idle_") + name + "_us"] = percentile(idle, fraction);
  }
}

// Files of just under the parser's 4 MiB cap, each a different text.
void big_files(benchmark::State& state, size_t files) {
  std::filesystem::path folder = workspace->root / ("big-" + std::to_string(files));
  GeneratedVault vault{folder, {}, 0};
  std::filesystem::create_directories(folder);
  std::string text;
  for (size_t row = 0; text.size() < (4u << 20) - 4096; ++row) text += workspace->rows[row % workspace->rows.size()].prompt + "\n";
  for (size_t i = 0; i < files; ++i) {
    std::filesystem::path file = folder / ("big-" + std::to_string(i) + ".md");
    std::ofstream(file) << "---\ntitle: Big " << i << "\n---\nfile" << i << " " << text;
    vault.files.push_back(file);
    vault.bytes += text.size();
  }
  CountingSink sink;
  vault_manager::VaultManager manager = open_service(sink, vault, without_watching());
  for (auto _ : state) {
    reset_peak_memory();
    double idle = peak_memory_mib();
    Timing indexed = timed([&] {
      if (manager.index_vault() != files) std::abort();
    });
    state.SetIterationTime(indexed.wall);
    state.counters["peak_above_idle_MiB"] = peak_memory_mib() - idle;
    state.counters["vault_MiB"] = static_cast<double>(vault.bytes) / (1024.0 * 1024.0);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qb::bench

int main(int argc, char** argv) {
  using namespace qb::bench;
  bool quick = getenv("QB_BENCH_QUICK") && std::strcmp(getenv("QB_BENCH_QUICK"), "0") != 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else
      args.push_back(argv[i]);
  }
  int arg_count = static_cast<int>(args.size());

  const char* shared = getenv("QB_SHARED_DATA");
  std::filesystem::path csv = std::filesystem::path(shared ? shared : QB_DEFAULT_SHARED_DATA) / "prompts-cc0.csv";
  auto rows = read_prompt_csv(csv);
  if (!rows || rows->empty()) {
    std::cout << "vault_bench: skipped, no prompt texts at " << csv << "\n";
    return 0;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "qb-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  Workspace space{pattern, std::move(*rows), {}};
  workspace = &space;
  qb::common::set_line_writer([](qb::common::Stream, std::string_view) {});  // progress lines would swamp the figures

  auto manual = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  for (size_t files : quick ? std::vector<size_t>{1000} : std::vector<size_t>{1000, 10000, 100000})
    manual(benchmark::RegisterBenchmark(("reindex/" + std::to_string(files)).c_str(), reindex, files));
  for (size_t files : quick ? std::vector<size_t>{1000} : std::vector<size_t>{10000, 100000})
    manual(benchmark::RegisterBenchmark(("search/" + std::to_string(files)).c_str(), search, files));
  manual(benchmark::RegisterBenchmark("change_to_event", change_to_event, quick ? 5 : 20));
  for (size_t files : quick ? std::vector<size_t>{1000} : std::vector<size_t>{100000}) {
    manual(benchmark::RegisterBenchmark(("reconcile/" + std::to_string(files)).c_str(), reconcile, files));
    manual(benchmark::RegisterBenchmark(("search_during_reindex/" + std::to_string(files)).c_str(),
                                        search_during_reindex, files));
  }
  manual(benchmark::RegisterBenchmark(("big_files/" + std::to_string(quick ? 10 : 300)).c_str(), big_files,
                                      quick ? 10 : 300));

  benchmark::Initialize(&arg_count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(space.root);
  return 0;
}
