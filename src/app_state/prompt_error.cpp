/*
 * Turns an error into display text: the kind's number picks the prefix, so both lists share one
 * order.
 */
#include "app_state/prompt_error.h"

namespace qb::app_state {

std::string PromptError::message() const {
  static constexpr const char* kPrefixes[] = {"I/O error: ", "YAML error: ", "JSON error: ", "Database error: ",
                                              "Unknown error: "};
  return kPrefixes[static_cast<int>(kind_)] + cause_;
}

}  // namespace qb::app_state
