// The desktop program with the end-to-end test page and one application
// command, `echo`, which answers with the calling window and its arguments.
#include "platform/gtk/desktop_program.h"

const qb::platform::AssetTable& e2e_pages();

namespace {

class EchoDispatcher : public qb::platform::CommandDispatcher {
 public:
  qb::platform::CommandMode mode(std::string_view) const override { return qb::platform::CommandMode::Synchronous; }
  bool newer_call_supersedes(std::string_view) const override { return false; }
  bool dispatch(qb::platform::CommandCall call, qb::platform::CommandReply reply) override {
    if (call.command != "echo") return false;
    reply.ok(nlohmann::ordered_json{{"label", call.window_label}, {"args", call.args}});
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  return qb::platform::run_desktop_program(argc, argv, e2e_pages(), std::make_shared<EchoDispatcher>());
}
