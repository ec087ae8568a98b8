// The desktop program with the end-to-end test page and one application
// command, `echo`, which answers with the calling window and its arguments.
#include "shell/gtk/desktop_program.h"
#include "updater/updater.h"

const qb::app_context::AssetTable& e2e_pages();

namespace {

class EchoDispatcher : public qb::shell::CommandDispatcher {
 public:
  qb::shell::CommandMode mode(std::string_view) const override { return qb::shell::CommandMode::Synchronous; }
  bool newer_call_supersedes(std::string_view) const override { return false; }
  bool dispatch(qb::shell::CommandCall call, qb::shell::CommandReply reply) override {
    if (call.command != "echo") return false;
    reply.ok(nlohmann::ordered_json{{"label", call.window_label}, {"args", call.args}});
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // An updater with no update source: this program is never updated.
  auto no_updates = [](qb::shell::MainThread& main) {
    return std::make_unique<qb::updater::HttpUpdater>(qb::updater::UpdaterConfig{}, main);
  };
  return qb::shell::gtk::run_desktop_program(argc, argv, e2e_pages(), std::make_shared<EchoDispatcher>(), no_updates);
}
