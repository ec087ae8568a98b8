// The error of the shared application state and of the legacy prompt
// operations it offers; commands show it with `message()`.
#pragma once

#include <string>

#include "sql/sql.h"

namespace qb::app_state {

class PromptError {
 public:
  enum class Kind { Io, Yaml, Json, Database, Other };

  // `cause` is the wrapped error's display text (or, for `Other`, the text).
  PromptError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
  static PromptError database(const sql::Error& error) { return PromptError(Kind::Database, error.message()); }

  Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }
  // "I/O error: ", "YAML error: ", "JSON error: ", "Database error: " or
  // "Unknown error: ", followed by the cause.
  std::string message() const;

 private:
  Kind kind_;
  std::string cause_;
};

}  // namespace qb::app_state
