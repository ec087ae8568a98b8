// The stored pages of the short prefixes: reading them for a search, and
// planning, computing and storing them.
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "cache_db/full_text_page.h"
#include "cache_db/full_text_table.h"
#include "cache_db/search_statements.h"
#include "cache_db/short_prefix.h"
#include "cache_db/stop_when_requested.h"
#include "common/text.h"

namespace qb::cache_db {
namespace {

// The table's tokenizer, reading text as FTS5 reads a quoted query term
// followed by "*": what that term matches is decided by the tokens it gives.
class PrefixTermTokenizer {
 public:
  // FTS5 hands out its API through a pointer bound to `SELECT fts5(?1)`: stepping the statement
  // writes the address into `api`. If any stage fails, `instance_` stays null and `tokens` reports
  // none.
  explicit PrefixTermTokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
      sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    void* context = nullptr;
    if (!api || api->xFindTokenizer(api, kTokenizer, &context, &module_) != SQLITE_OK) return;
    // After a failed create the handle has no defined value; clearing it keeps the destructor from
    // deleting it.
    if (module_.xCreate(context, const_cast<const char**>(kTokenizerArguments), std::size(kTokenizerArguments),
                        &instance_) != SQLITE_OK)
      instance_ = nullptr;
  }
  ~PrefixTermTokenizer() {
    if (instance_) module_.xDelete(instance_);
  }
  // A copy would delete the same tokenizer instance a second time.
  PrefixTermTokenizer(const PrefixTermTokenizer&) = delete;
  PrefixTermTokenizer& operator=(const PrefixTermTokenizer&) = delete;

  // None when the tokenizer cannot be had.
  std::optional<std::vector<std::string>> tokens(std::string_view text) const {
    if (!instance_) return std::nullopt;
    std::vector<std::string> tokens;
    if (module_.xTokenize(instance_, &tokens, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, text.data(),
                          static_cast<int>(text.size()), &take_token) != SQLITE_OK)
      return std::nullopt;
    return tokens;
  }

 private:
  // FTS5 calls this for each token. The bytes are copied because the token buffer belongs to the
  // tokenizer and need not be null-terminated; returning SQLITE_OK lets tokenizing go on.
  static int take_token(void* tokens, int, const char* token, int length, int, int) {
    static_cast<std::vector<std::string>*>(tokens)->emplace_back(token, static_cast<size_t>(length));
    return SQLITE_OK;
  }

  fts5_tokenizer module_{};
  Fts5Tokenizer* instance_ = nullptr;
};

// The key is the token, not the typed piece, and its characters are what is counted: `Ab` folds to
// the key `ab`, while `abc` is too long, and `a.b` gives two tokens and so no key.
std::optional<std::string> short_key(const PrefixTermTokenizer& tokenizer, std::string_view piece) {
  auto tokens = tokenizer.tokens(piece);
  if (!tokens || tokens->size() != 1 || common::utf8_character_count(tokens->front()) > kShortPrefixCharacters) return std::nullopt;
  return std::move(tokens->front());
}

sql::Result<int64_t> read_int64(const sql::Row& row) { return row.int64(0); }

// ?1 key, ?2 how many of its hits.
constexpr std::string_view kStoredPage = R"(SELECT fm.file_path, h.title, h.snippet, fm.file_hash, fm.created_at,
        fm.modified_at, fm.last_used_at, fm.is_favorite, fm.usage_count, h.rank
 FROM full_text_state s
 JOIN prefix_page p ON p.prefix = ?1 AND p.version = s.version
 JOIN prefix_hit h ON h.prefix = p.prefix AND h.position < ?2
 CROSS JOIN file_metadata fm ON fm.rowid = h.file_rowid
 ORDER BY h.position)";

// ?1 key.
constexpr std::string_view kStoredTotal = R"(SELECT p.total
 FROM full_text_state s
 JOIN prefix_page p ON p.prefix = ?1 AND p.version = s.version)";

// `version` identifies the content; `pages_version` is the version `finish_pages` last recorded,
// or null where none is.
struct ContentState {
  int64_t version;
  std::optional<int64_t> pages_version;
};

sql::Result<ContentState> content_state(sql::Connection& connection) {
  return connection.query_row("SELECT version, pages_version FROM full_text_state",
                              [](const sql::Row& row) -> sql::Result<ContentState> {
                                auto version = row.int64(0);
                                if (!version) return std::unexpected(version.error());
                                auto pages = row.optional_int64(1);
                                if (!pages) return std::unexpected(pages.error());
                                return ContentState{*version, *pages};
                              });
}

// A transaction, so what follows reads (or writes) the content of the state read first.
struct StateTransaction {
  sql::Transaction transaction;
  ContentState state;
};

// The state is read after the transaction begins, so a version check made on it still holds for
// the statements that follow in that transaction.
sql::Result<StateTransaction> begin_with_state(sql::Connection& connection) {
  auto transaction = sql::Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto state = content_state(connection);
  if (!state) return std::unexpected(state.error());
  return StateTransaction{std::move(*transaction), *state};
}

template <class... Args>
sql::Result<std::vector<std::string>> texts(sql::Connection& connection, std::string_view sql, const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(bound.error());
  return statement->collect([](const sql::Row& row) { return row.text(0); });
}

// Every one- and two-character prefix of the table's terms with the number
// of rows it may match: the sum of its terms' row counts, which counts a row
// once for each of its terms with that prefix, so never less than the true
// number. Read from the whole term list.
sql::Result<std::map<std::string, int64_t>> prefixes_of_terms(sql::Connection& connection) {
  // The `row` form of fts5vocab gives one row per term, with `doc` as the number of table rows
  // holding it. The table lives in this connection's temp schema, and IF NOT EXISTS lets later
  // calls reuse it.
  if (auto made = connection.execute_batch(
          "CREATE VIRTUAL TABLE IF NOT EXISTS temp.file_fts_terms USING fts5vocab(main, file_fts, row)");
      !made)
    return std::unexpected(made.error());
  auto statement = connection.prepare("SELECT term, doc FROM temp.file_fts_terms");
  if (!statement) return std::unexpected(statement.error());
  std::map<std::string, int64_t> rows;
  while (true) {
    auto more = statement->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return rows;
    sql::Row row = statement->row();
    auto term = row.text(0);
    if (!term) return std::unexpected(term.error());
    auto documents = row.int64(1);
    if (!documents) return std::unexpected(documents.error());
    // With `cat` in 3 rows and `car` in 2, both `c` and `ca` get 5, even if some row holds both
    // words. The length test leaves out a term shorter than the prefix asked for, so the term `c`
    // adds to `c` once and not again at length 2.
    for (size_t characters = 1; characters <= kShortPrefixCharacters; ++characters) {
      std::string_view prefix = common::utf8_leading_characters(*term, characters);
      if (common::utf8_character_count(prefix) == characters) rows[std::string(prefix)] += *documents;
    }
  }
}

// The prefixes that may match at least `min_matches` rows, those matching
// the most first. Only a prefix that the tokenizer reads as itself is kept,
// so the page computed for it is the page of every query with its key.
sql::Result<std::vector<std::string>> all_prefixes(sql::Connection& connection, int64_t min_matches) {
  auto counted = prefixes_of_terms(connection);
  if (!counted) return std::unexpected(counted.error());
  // Without a tokenizer no prefix has a key, so the list comes out empty.
  PrefixTermTokenizer tokenizer(connection.raw());
  std::vector<std::pair<int64_t, std::string>> kept;
  for (auto& [prefix, rows] : *counted)
    if (rows >= min_matches && short_key(tokenizer, prefix) == prefix) kept.emplace_back(rows, prefix);
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> prefixes;
  for (auto& entry : kept) prefixes.push_back(std::move(entry.second));
  return prefixes;
}

// Replaces what is stored for one prefix, inside the caller's transaction. Old hits go first
// because `kStoredPage` joins hits by prefix alone: if the old page had 20 hits and the new one 5,
// positions 5 to 19 would otherwise show up as part of the new page.
sql::Result<void> store_page(sql::Connection& connection, int64_t version, const PrefixPage& page) {
  if (auto done = connection.execute("DELETE FROM prefix_hit WHERE prefix = ?1", page.prefix); !done)
    return std::unexpected(done.error());
  if (auto done = connection.execute("INSERT OR REPLACE INTO prefix_page (prefix, version, total) VALUES (?1, ?2, ?3)",
                                     page.prefix, version, page.total);
      !done)
    return std::unexpected(done.error());
  auto insert = connection.prepare(
      "INSERT INTO prefix_hit (prefix, position, file_rowid, rank, title, snippet) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return std::unexpected(insert.error());
  for (const PrefixHit& hit : page.hits) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    if (auto reset = insert->reset(); !reset) return reset;
    if (auto bound = insert->bind_all(page.prefix, hit.position, hit.rowid, hit.rank, hit.title, hit.snippet); !bound)
      return bound;
    if (auto done = insert->execute(); !done) return std::unexpected(done.error());
  }
  return {};
}

// Drops the pages of other content and marks the pages built for `version`.
sql::Result<void> finish_pages(sql::Connection& connection, int64_t version) {
  // The order counts: stale hits are found through the stale rows of `prefix_page`, so they must
  // go before those rows do. Setting `pages_version` makes `plan_prefix_pages` return none until
  // the content's version changes.
  for (std::string_view statement :
       {"DELETE FROM prefix_hit WHERE prefix IN (SELECT prefix FROM prefix_page WHERE version <> ?1)",
        "DELETE FROM prefix_page WHERE version <> ?1", "UPDATE full_text_state SET pages_version = ?1"})
    if (auto done = connection.execute(statement, version); !done) return std::unexpected(done.error());
  return {};
}

}  // namespace

// The piece count is checked before a tokenizer is made: `a b` gives two pieces and blank input
// none, so neither has a key.
std::optional<std::string> short_prefix_key(sqlite3* db, std::string_view query) {
  std::vector<std::string_view> pieces = query_pieces(query);
  if (pieces.size() != 1) return std::nullopt;
  return short_key(PrefixTermTokenizer(db), pieces.front());
}

// The limit selects by position, not by row count. A position left unused for lack of metadata
// therefore shortens the page just as it does in `marked_hits`, where LIMIT also applies before
// such rows are dropped.
sql::Result<std::optional<std::vector<FileMetadata>>> stored_prefix_page(sql::Connection& connection,
                                                                         std::string_view key, int64_t limit) {
  auto statement = connection.prepare(kStoredPage);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(key, limit); !bound) return std::unexpected(bound.error());
  auto rows = statement->collect(ranked_file_metadata_from_row);
  if (!rows) return std::unexpected(rows.error());
  // No row: no current page (a current one always has rows).
  if (rows->empty()) return std::nullopt;
  return std::move(*rows);
}

sql::Result<std::optional<int64_t>> stored_prefix_total(sql::Connection& connection, std::string_view key) {
  auto total = connection.query_row(kStoredTotal, read_int64, key);
  if (total) return *total;
  if (total.error().kind() == sql::Error::Kind::NoRows) return std::nullopt;
  return std::unexpected(total.error());
}

// Lists the prefixes whose pages need computing for the present version; `compute_prefix_page` and
// `store_prefix_pages` then carry the round on, each checking the version again. None means a
// complete round is already recorded, while a plan with no prefixes means that none qualifies but
// the round is not yet marked complete.
sql::Result<std::optional<PrefixPagePlan>> CacheDatabase::plan_prefix_pages(PlanScope scope, int64_t min_matches,
                                                                            std::stop_token stop) {
  StopWhenRequested stopper(connection_.raw(), std::move(stop));
  auto begun = begin_with_state(connection_);
  if (!begun) return std::unexpected(begun.error());
  auto& [transaction, state] = *begun;
  if (state.pages_version == state.version) return std::nullopt;
  PrefixPagePlan plan{state.version, {}};
  if (scope == PlanScope::StoredPages) {
    // `total` is the count from the older content, so `min_matches` and the order rest on past
    // numbers here, without a read of the term list.
    auto stale = texts(connection_, "SELECT prefix FROM prefix_page WHERE version <> ?1 AND total >= ?2 ORDER BY total DESC",
                       state.version, min_matches);
    if (!stale) return std::unexpected(stale.error());
    plan.prefixes = std::move(*stale);
  } else {
    auto all = all_prefixes(connection_, min_matches);
    if (!all) return std::unexpected(all.error());
    // Pages already stored for this version, by calls without `complete`, need no second
    // computation. With `a`, `th`, `s` wanted and `th` current, the plan is `a`, `s`, still
    // largest count first.
    auto current = texts(connection_, "SELECT prefix FROM prefix_page WHERE version = ?1", state.version);
    if (!current) return std::unexpected(current.error());
    // `binary_search` needs this order and the query promises none.
    std::sort(current->begin(), current->end());
    for (std::string& prefix : *all)
      if (!std::binary_search(current->begin(), current->end(), prefix)) plan.prefixes.push_back(std::move(prefix));
  }
  if (auto ended = transaction.commit(); !ended) return std::unexpected(ended.error());
  return plan;
}

sql::Result<std::optional<PrefixPage>> CacheDatabase::compute_prefix_page(const std::string& prefix, int64_t version,
                                                                          std::stop_token stop) {
  StopWhenRequested stopper(connection_.raw(), std::move(stop));
  auto begun = begin_with_state(connection_);
  if (!begun) return std::unexpected(begun.error());
  // Once the content has changed, a page computed now would not belong to the version it was
  // planned for.
  if (begun->state.version != version) return std::nullopt;
  std::string expression = escape_fts5_query(prefix);
  // Hits and total are read in one transaction, so both describe the same content. The total
  // counts full-text matches and can exceed the hits, both through the page limit and through rows
  // without metadata.
  auto hits = marked_hits(connection_, expression, std::to_string(kPrefixPageRows), "0");
  if (!hits) return std::unexpected(hits.error());
  auto total = connection_.query_row(kFullTextCount, read_int64, expression);
  if (!total) return std::unexpected(total.error());
  if (auto ended = begun->transaction.commit(); !ended) return std::unexpected(ended.error());
  PrefixPage page{prefix, *total, {}};
  // `marked_hits` sets the rank of each hit, which is why the optional is read unchecked; the
  // marked title and the snippet arrive in `title` and `body_preview`.
  for (MarkedHit& hit : *hits)
    page.hits.push_back({hit.position, hit.rowid, *hit.row.rank, std::move(hit.row.title),
                         std::move(hit.row.body_preview)});
  return page;
}

// Stores the pages in one transaction, and only if the content still has `version`; otherwise it
// writes nothing and returns false. `complete` belongs with the last batch of a round: it drops
// pages of other versions, which until then remain as the list `PlanScope::StoredPages` works
// from.
sql::Result<bool> CacheDatabase::store_prefix_pages(int64_t version, std::span<const PrefixPage> pages,
                                                    bool complete) {
  auto begun = begin_with_state(connection_);
  if (!begun) return std::unexpected(begun.error());
  if (begun->state.version != version) return false;
  // A page without hits would never be served.
  for (const PrefixPage& page : pages)
    if (!page.hits.empty())
      if (auto stored = store_page(connection_, version, page); !stored) return std::unexpected(stored.error());
  if (complete)
    if (auto finished = finish_pages(connection_, version); !finished) return std::unexpected(finished.error());
  if (auto ended = begun->transaction.commit(); !ended) return std::unexpected(ended.error());
  return true;
}

}  // namespace qb::cache_db
