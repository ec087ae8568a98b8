// A launch meeting the single instance, before the program builds anything:
// the full program claims it, and the small program users start hands a
// later launch over without loading the full one. A later launch ends with
// status 0 once handed over, having read no file and opened no display; a
// hand-over that fails ends it with 101 and the hand-over's text.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "linux/single_instance.h"

namespace qb::launcher {

// The status of a process that cannot build the application.
inline constexpr int kBuildFailureStatus = 101;

// Ends the process at once with `status`: tasks still waiting for a main
// thread whose loop has stopped are not waited for.
[[noreturn]] void end_process(int status);

// Ends the process with kBuildFailureStatus after the line "Failed to build the application: <cause>".
[[noreturn]] void build_failed(const std::string& cause);

// The single instance, claimed before anything else: a later launch hands
// its arguments (the program path left out) to the running instance and
// ends here. Only a first launch goes on, holding the instance.
std::unique_ptr<linux::SingleInstance> claim_single_instance(std::span<char* const> args);

// Hands the launch over and ends it as `claim_single_instance` does, but
// only when an instance listens; returns otherwise, having claimed nothing
// (a launch racing an instance that is still starting is then handed over
// by the claim).
void hand_over_if_listening(std::span<char* const> args);

}  // namespace qb::launcher
