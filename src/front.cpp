// bin/quillbeacon, the program users start. A later launch (how the launcher
// is summoned on Wayland and from a desktop's own shortcut) hands its
// arguments to the running instance and ends, so this program links nothing
// but the C and C++ runtimes and the hand-over: the full program's hundreds
// of shared libraries would take longer to load than the whole hand-over.
// Otherwise it loads the full program, lib/quillbeacon/libquillbeacon.so
// beside bin/, and runs it in this process, so /proc/self/exe stays this
// program, the one the installation, the login item and a restart name.
#include <dlfcn.h>

#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "common/os_error.h"
#include "launcher/single_instance_launch.h"
#include "program_entry.h"

namespace {

std::filesystem::path full_program() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) qb::launcher::build_failed("Cannot find the running program: " + qb::common::os_error_text(error));
  return exe.parent_path().parent_path() / "lib" / "quillbeacon" / "libquillbeacon.so";
}

}  // namespace

int main(int argc, char** argv) {
  qb::launcher::hand_over_if_listening(std::span<char* const>(argv, static_cast<size_t>(argc)));
  const auto library = full_program();
  // Global, as the full program's libraries were when it was one executable.
  void* loaded = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!loaded) qb::launcher::build_failed("Cannot load " + library.string() + ": " + ::dlerror());
  auto entry = reinterpret_cast<ProgramEntry>(::dlsym(loaded, QB_PROGRAM_ENTRY));
  if (!entry) qb::launcher::build_failed("Cannot find the program in " + library.string() + ": " + ::dlerror());
  entry(argc, argv);
}
