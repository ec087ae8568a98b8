// The outcome of a shell operation: a value, or a text saying why it failed.
//
// Every window, menu, tray and service call of the shell returns one, so the
// backend can write its own message with the cause.
#pragma once

#include <expected>
#include <string>

namespace qb::shell {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

}  // namespace qb::shell
