// A launch of a program that keeps one instance: prints "running" when it
// became the instance, then one "second launch:" line per later launch with
// that launch's arguments, until its standard input closes; prints
// "handed over" when another instance was running. With QB_PROBE_HOLD=1 the
// instance reads one byte of its input before it says "running" and takes
// its handler, so a test can have later launches arrive before it has one.
// With QB_PROBE_HAND_OVER_ONLY=1 it only hands over, claiming nothing:
// "handed over", or "none listening" when no instance listens.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "linux/single_instance.h"
#include "linux/xdg_paths.h"

int main(int argc, char** argv) {
  auto folder = qb::linux::xdg_runtime_dir();
  if (!folder) {
    std::cout << "error: " << folder.error() << std::endl;
    return 1;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* only = std::getenv("QB_PROBE_HAND_OVER_ONLY"); only && std::string_view(only) == "1") {
    auto handed = qb::linux::SingleInstance::hand_over_if_listening(*folder, "com.korvane.quillbeacon", args);
    if (!handed) {
      std::cout << "error: " << handed.error() << std::endl;
      return 1;
    }
    std::cout << (*handed ? "handed over" : "none listening") << std::endl;
    return 0;
  }
  auto instance = qb::linux::SingleInstance::claim(*folder, "com.korvane.quillbeacon", args);
  if (!instance) {
    std::cout << "error: " << instance.error() << std::endl;
    return 1;
  }
  if (!*instance) {
    std::cout << "handed over" << std::endl;
    return 0;
  }
  char c;
  if (const char* hold = std::getenv("QB_PROBE_HOLD"); hold && std::string_view(hold) == "1") {
    if (::read(STDIN_FILENO, &c, 1) != 1) return 1;
  }
  std::cout << "running" << std::endl;
  (*instance)->on_second_launch([](std::vector<std::string> args) {
    std::cout << "second launch:";
    for (const auto& arg : args) std::cout << " [" << arg << "]";
    std::cout << std::endl;
  });
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
