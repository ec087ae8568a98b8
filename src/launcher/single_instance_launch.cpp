/*
 * Turns the outcome of a claim or a hand-over into either a return to the caller or the end of the
 * process. Both entry points use the same folder, identifier and arguments, so they look for the
 * same instance. Failures end in `build_failed`, which logs the cause before it exits.
 */
#include "launcher/single_instance_launch.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app_context/app_context_data.h"
#include "common/diagnostics.h"
#include "linux/xdg_paths.h"
#include "shell/shell.h"

namespace qb::launcher {
namespace {

[[noreturn]] void hand_over_failed(const std::string& cause) {
  build_failed(std::string(shell::service_name(shell::Service::SingleInstance)) + ": " + cause);
}

std::filesystem::path instance_folder() {
  auto folder = linux::xdg_runtime_dir();
  if (!folder) hand_over_failed("Cannot find the runtime folder: " + folder.error());
  return *folder;
}

std::string identifier() { return std::string(app_context::app_context_data().identifier); }

std::vector<std::string> handed_args(std::span<char* const> args) {
  // An empty span has no program path to skip, and stepping past its end would be undefined.
  return {args.begin() + (args.empty() ? 0 : 1), args.end()};
}

}  // namespace

void end_process(int status) {
  // `_Exit` runs no exit handlers or static destructors and need not flush stdio, so buffered
  // output is written first.
  std::fflush(nullptr);
  std::_Exit(status);
}

void build_failed(const std::string& cause) {
  common::log_error_line("Failed to build the application: " + cause);
  end_process(kBuildFailureStatus);
}

std::unique_ptr<linux::SingleInstance> claim_single_instance(std::span<char* const> args) {
  auto claimed = linux::SingleInstance::claim(instance_folder(), identifier(), handed_args(args));
  if (!claimed) hand_over_failed(claimed.error());
  // A null claim without an error means that the running instance took the launch.
  if (!*claimed) end_process(0);
  return std::move(*claimed);
}

void hand_over_if_listening(std::span<char* const> args) {
  auto handed = linux::SingleInstance::hand_over_if_listening(instance_folder(), identifier(), handed_args(args));
  if (!handed) hand_over_failed(handed.error());
  if (*handed) end_process(0);
}

}  // namespace qb::launcher
