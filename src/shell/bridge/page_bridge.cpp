/*
 * Takes a page's message from raw text to exactly one reply envelope. A message is parsed under
 * size and depth limits, then split by prefix: plugin commands pass the permission check and run
 * from the tables, while the others go to the dispatcher, either at once or through the request
 * thread. Replies that may come from other threads are turned into text there and posted to the
 * main thread, where the listener table and the map of newest calls are also used.
 */
#include "shell/bridge/page_bridge.h"

#include "runtime/serial_worker.h"
#include "shell/bridge/page_script.h"
#include "shell/bridge/plugin_commands.h"
#include "shell/shell.h"

namespace qb::shell::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The message as JSON, parsed without recursion; the parser's callback
// drops every container nested deeper than the limit.
common::Result<Json> parse_message(std::string_view message) {
  // Checked before parsing, so an oversized message costs no parse work.
  if (message.size() > kMaxMessageBytes)
    return std::unexpected("Command message refused: larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB");
  bool too_deep = false;
  Json parsed = Json::parse(
      message,
      [&too_deep](int depth, Json::parse_event_t event, Json&) {
        // The outermost container opens at depth 0, so with a limit of 64 depths 0 to 63 pass and
        // the 65th nested level sets the flag. From then on the callback rejects everything.
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxMessageDepth) too_deep = true;
        return !too_deep;
      },
      /*allow_exceptions=*/false);
  // Must come before the general check, since a value discarded for its depth would otherwise be
  // reported as an invalid message.
  if (too_deep)
    return std::unexpected("Command message refused: nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return std::unexpected("invalid command message");
  return parsed;
}

std::string envelope_of(const common::Result<Json>& result) {
  return result ? reply_envelope(true, *result) : reply_envelope(false, result.error());
}

}  // namespace

PageBridge::PageBridge(Shell& shell, const app_context::AppContext& context, MainThread& main_thread,
                       RunScript run_script)
    : shell_(shell),
      context_(context),
      main_(main_thread),
      requests_(std::make_unique<runtime::SerialWorker>()),
      listeners_(std::move(run_script)) {}

PageBridge::~PageBridge() = default;

void PageBridge::set_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher) {
  std::lock_guard lock(dispatcher_mutex_);
  dispatcher_ = std::move(dispatcher);
}

void PageBridge::handle(const std::string& window_label, bool own_page, std::string_view message, Respond respond) {
  auto parsed = parse_message(message);
  if (!parsed) {
    respond(reply_envelope(false, parsed.error()));
    return;
  }
  const std::string command = (*parsed)["cmd"].get<std::string>();
  // The arguments are moved out rather than copied. Absent or non-object ones, such as null,
  // become an empty object, so later code can look up keys without checking the type.
  Json args = parsed->contains("args") && (*parsed)["args"].is_object() ? std::move((*parsed)["args"]) : Json::object();

  if (!own_page) {
    respond(reply_envelope(false, app_context::not_allowed_text(command)));
    return;
  }
  if (!command.starts_with(kPluginPrefix)) {
    // The reply callback can be copied, so the copies share one `Respond` instead of duplicating
    // it.
    auto on_main = std::make_shared<Respond>(std::move(respond));
    CommandReply reply(command, [this, on_main](bool ok, Json value) {
      main_.post([on_main, envelope = reply_envelope(ok, value)] { (*on_main)(envelope); });
    });
    run_app_command(CommandCall{window_label, command, std::move(args)}, std::move(reply));
    return;
  }
  if (auto allowed = context_.permissions->check(window_label, command); !allowed) {
    respond(reply_envelope(false, allowed.error()));
    return;
  }
  auto on_main = std::make_shared<Respond>(std::move(respond));
  // The label is captured by value because a later answer can still emit after this method has
  // returned.
  const PluginCallParts parts{shell_, context_, listeners_, [this, window_label](std::string event, Json payload) {
                                emit(std::move(event), window_label, std::move(payload));
                              }};
  // The first callback runs before this call returns, on the main thread, so it may capture by
  // reference and answer directly. The second may run later on another thread, so it owns what it
  // needs and posts the finished envelope.
  run_plugin_command(
      parts, window_label, command, args, [&](common::Result<Json> result) { (*on_main)(envelope_of(result)); },
      [this, on_main](common::Result<Json> result) {
        main_.post([on_main, envelope = envelope_of(result)] { (*on_main)(envelope); });
      });
}

void PageBridge::run_app_command(CommandCall call, CommandReply reply) {
  std::shared_ptr<CommandDispatcher> dispatcher;
  {
    // The lock covers only the pointer copy. The call then keeps its dispatcher alive even if
    // `set_dispatcher` replaces it meanwhile.
    std::lock_guard lock(dispatcher_mutex_);
    dispatcher = dispatcher_;
  }
  if (!dispatcher) {
    reply.error(not_found_text(call.command));
    return;
  }
  const CommandMode mode = dispatcher->mode(call.command);
  // Done as the call arrives, not when it runs, so an earlier call still waiting in the queue
  // already sees its stop request.
  if (mode == CommandMode::Synchronous && dispatcher->newer_call_supersedes(call.command))
    call.superseded = supersede_earlier_calls(call.window_label, call.command);
  auto dispatch = [dispatcher, call = std::move(call), reply]() mutable {
    // Copied first because `call` is moved into `dispatch`, and the error text still needs the
    // name.
    const std::string command = call.command;
    if (!dispatcher->dispatch(std::move(call), reply)) reply.error(not_found_text(command));
  };
  // Asynchronous commands start on the main thread right away; the others wait their turn on the
  // request thread, in order of arrival.
  if (mode == CommandMode::Asynchronous)
    dispatch();
  else
    requests_->post(std::move(dispatch));
}

void PageBridge::emit(std::string event, std::optional<std::string> target, Json payload) {
  // Posted even when the caller is on the main thread, so the delivery never runs inside the call
  // to `emit`.
  main_.post([this, event = std::move(event), target = std::move(target), payload = std::move(payload)] {
    listeners_.deliver(event, target, payload);
  });
}

bool PageBridge::page_listens(const std::string& window_label, std::string_view event) const {
  return listeners_.page_listens(window_label, event);
}

std::stop_token PageBridge::supersede_earlier_calls(const std::string& window_label, const std::string& command) {
  std::stop_source& latest = latest_calls_[{window_label, command}];
  // The old source must be stopped before it is replaced, as nothing here can reach it afterwards.
  // If calls A and B come in turn, B's arrival stops A's token and B gets a fresh one. On a first
  // call the stop reaches a new source that nobody holds.
  latest.request_stop();
  latest = std::stop_source();
  return latest.get_token();
}

void PageBridge::forget_window(const std::string& window_label) {
  listeners_.forget_window(window_label);
  // Calls of a page that is gone are answered to nobody.
  std::erase_if(latest_calls_, [&](auto& entry) {
    if (entry.first.first != window_label) return false;
    // Erasing a source does not signal its tokens, so the stop is requested explicitly first.
    entry.second.request_stop();
    return true;
  });
}

}  // namespace qb::shell::bridge
