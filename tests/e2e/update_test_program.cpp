// The desktop program as the update test installs it and as the release it
// offers: the shipped program's sources with the update source of the test.
// Its manifest comes from a loopback server on the port in
// QB_TEST_UPDATE_PORT, and it trusts the key the test made
// (QB_TEST_UPDATE_PUBLIC_KEY); the signature check is the program's own.
// It runs as version QB_TEST_VERSION and appends "<version> <pid>" to the
// file in QB_TEST_START_LOG at every start, so the test sees which program
// a restart started. Built as the full program's library, which the test
// installs beside the real bin/quillbeacon. Never installed otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/startup.h"
#include "program_entry.h"
#include "shell/gtk/gtk_shell.h"

const qb::app_context::AssetTable& ui_pages();

namespace {

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set\n", name);
    std::exit(2);
  }
  return value;
}

void log_start(const std::string& version) {
  const std::string line = version + " " + std::to_string(::getpid()) + "\n";
  const int fd = ::open(required_env("QB_TEST_START_LOG").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(2);
  ::close(fd);
}

}  // namespace

void quillbeacon_main(int argc, char** argv) {
  const std::string version = QB_TEST_VERSION;
  log_start(version);
  const std::string endpoint =
      "http://127.0.0.1:" + required_env("QB_TEST_UPDATE_PORT") + "/releases/linux/latest.json";
  const std::string public_key = required_env("QB_TEST_UPDATE_PUBLIC_KEY");

  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  qb::launcher::Program program{
      ui_pages(), [&](qb::app_context::AppContext context, qb::shell::UpdaterFactory make_updater) {
        return qb::shell::gtk::make_gtk_shell(std::move(context), {args, automation, std::move(make_updater)});
      }};
  program.adjust_context = [&](qb::app_context::AppContext& context) {
    context.version = version;
    if (auto parsed = qb::app_context::parse_semantic_version(version)) context.package.version = *parsed;
    context.updater = {{endpoint}, public_key};
  };
  qb::launcher::run(argc, argv, program);
}
