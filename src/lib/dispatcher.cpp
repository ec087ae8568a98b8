/*
 * Finds a command by its exact name in a fixed table and runs its body, either at once or as a
 * runtime task.
 */
#include "lib/dispatcher.h"

#include <algorithm>

namespace qb::lib {

Dispatcher::Dispatcher(std::span<const CommandEntry> table, const ManagedState& state, Runtime& runtime,
                       AppHandle* app)
    : table_(table), state_(state), runtime_(runtime), app_(app) {}

std::string Dispatcher::not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::dispatch(std::string_view name, Payload payload, Resolver resolver) const {
  auto entry = std::find_if(table_.begin(), table_.end(), [&](const CommandEntry& e) { return e.name == name; });
  if (entry == table_.end()) return false;

  // The invocation is held by shared pointer, so copies of this closure still refer to one call
  // and one reply.
  auto run = [body = entry->body, call = std::make_shared<Invocation>(std::string(name), std::move(payload), state_,
                                                                      app_, Reply(std::move(resolver)))] {
    body(*call);
  };
  if (entry->runs == Runs::Sync) run();
  else runtime_.post(std::move(run));
  return true;
}

}  // namespace qb::lib
