// Test shorthands for std::expected results with text errors.
#pragma once

#include <expected>
#include <string>

namespace qb::test {

// The error text, or "" for a success.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string() : result.error();
}

}  // namespace qb::test
