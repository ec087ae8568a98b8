/*
 * Puts a readable prefix for the error's kind before its cause.
 */
#include "prompts/prompt_error.h"

namespace qb {

std::string PromptError::message() const {
  // Indexed by kind_, so the order must match the enumerators' values, 0 to 4.
  static constexpr const char* kPrefixes[] = {"I/O error: ", "YAML error: ", "JSON error: ", "Database error: ",
                                              "Unknown error: "};
  return kPrefixes[static_cast<int>(kind_)] + cause_;
}

}  // namespace qb
