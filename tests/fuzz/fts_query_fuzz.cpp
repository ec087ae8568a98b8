// Arbitrary bytes as a search query: the escaped expression must never be
// refused by FTS5.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>

#include "cache_db/cache_db.h"

namespace {

// Makes the table on the first call and keeps it for the run, so an input costs one query and no
// setup. A failed setup aborts, as no input could be judged without the table.
qb::sql::Connection& full_text_table() {
  static qb::sql::Connection connection = [] {
    auto opened = qb::sql::Connection::open(":memory:");
    if (!opened || !opened->execute_batch("CREATE VIRTUAL TABLE file_fts USING fts5(title, body, "
                                          "tokenize='porter unicode61');"
                                          "INSERT INTO file_fts VALUES ('Send an e-mail', 'to the team')"))
      std::abort();
    return std::move(*opened);
  }();
  return connection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string expression = qb::cache_db::escape_fts5_query(std::string_view(reinterpret_cast<const char*>(data), size));
  // With nothing to search for, there is no expression to try.
  if (expression.empty()) return 0;
  // The expression is bound as a parameter, so it reaches FTS5's query parser and not the SQL
  // parser. A count of zero passes; an error does not.
  auto matched = full_text_table().query_row("SELECT COUNT(*) FROM file_fts WHERE file_fts MATCH ?1",
                                             [](const qb::sql::Row& row) { return row.int64(0); }, expression);
  if (!matched) {
    std::fprintf(stderr, "FTS5 refused %s: %s\n", expression.c_str(), matched.error().message().c_str());
    std::abort();
  }
  return 0;
}
