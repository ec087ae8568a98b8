// The outcome of an operation that fails with a text saying why.
//
// Every window, menu, tray and service call of the shell returns one, so the
// backend can write its own message with the cause; so do the Linux session
// services, the updater and the reading of the compiled-in context.
#pragma once

#include <expected>
#include <string>

namespace qb::common {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

}  // namespace qb::common
