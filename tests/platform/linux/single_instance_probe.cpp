// A launch of a program that keeps one instance: prints "running" when it
// became the instance, then one "second launch:" line per later launch with
// that launch's arguments, until its standard input closes; prints
// "handed over" when another instance was running.
#include <unistd.h>

#include <iostream>
#include <mutex>

#include "platform/linux/single_instance.h"
#include "platform/linux/xdg_paths.h"

int main(int argc, char** argv) {
  std::mutex output;
  auto folder = qb::platform::xdg_runtime_dir();
  if (!folder) {
    std::cout << "error: " << folder.error() << std::endl;
    return 1;
  }
  auto instance = qb::platform::SingleInstance::claim(
      *folder, "com.korvane.quillbeacon", std::vector<std::string>(argv + 1, argv + argc),
      [&](std::vector<std::string> args) {
        std::lock_guard lock(output);
        std::cout << "second launch:";
        for (const auto& arg : args) std::cout << " [" << arg << "]";
        std::cout << std::endl;
      });
  if (!instance) {
    std::cout << "error: " << instance.error() << std::endl;
    return 1;
  }
  if (!*instance) {
    std::cout << "handed over" << std::endl;
    return 0;
  }
  {
    std::lock_guard lock(output);
    std::cout << "running" << std::endl;
  }
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
