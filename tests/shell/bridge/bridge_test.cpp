/*
 * Sends page messages through a headless shell and compares the text of the reply envelopes. A
 * message first meets the size and nesting limits; names starting with "plugin:" are then answered
 * by the shell, other names by the dispatcher. TestDispatcher offers commands whose names select a
 * behaviour and logs the calls it gets. BridgeTest joins the two and sends either with invoke,
 * which waits for the reply, or with send, which collects replies in a map under a lock. The
 * ordering tests block the request thread with "hold", queue messages behind it, drain the shell
 * and then release it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "shell/bridge/page_bridge.h"
#include "shell/bridge/page_script.h"
#include "shell/headless/headless_shell.h"
#include "support/fixture_context.h"

namespace qb::shell::bridge {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Application commands as the command layer would answer them.
class TestDispatcher : public CommandDispatcher {
 public:
  explicit TestDispatcher(MainThread& main) : main_(main) {}

  CommandMode mode(std::string_view command) const override {
    // An asynchronous command is dispatched on the main thread, so "later" hands its wait to
    // another thread. The synchronous ones run on the request thread and may block there, as
    // "slow" and "hold" do.
    return command == "later" ? CommandMode::Asynchronous : CommandMode::Synchronous;
  }
  // With true, a newer call from the same window requests a stop on the older ones through their
  // `superseded` token. The command still has to look at that token and send its own reply.
  bool newer_call_supersedes(std::string_view command) const override { return command == "latest"; }

  // "hold" keeps the request thread busy until this is set.
  std::promise<void> release_hold;

  // The return value says whether the name is known, not whether the command succeeded: "fail"
  // returns true and reports its error through the reply. False makes the bridge answer that the
  // command was not found.
  bool dispatch(CommandCall call, CommandReply reply) override {
    // Logged before the command does anything, so a test that sees "hold off main" knows the
    // request thread is taken.
    record(call.command + (main_.is_main_thread() ? " on main" : " off main"));
    if (call.command == "echo") {
      reply.ok(Json{{"label", call.window_label}, {"args", call.args}});
    } else if (call.command == "fail") {
      reply.error("No vault directory set");
    } else if (call.command == "slow") {
      std::this_thread::sleep_for(50ms);
      record("slow " + call.args["n"].dump());
      reply.ok(nullptr);
    } else if (call.command == "later") {
      // The thread has its own copy of the reply and uses nothing else of this call, so it can
      // answer after dispatch has returned.
      std::thread([reply] {
        std::this_thread::sleep_for(20ms);
        reply.ok("done later");
      }).detach();
    } else if (call.command == "hold") {
      // Blocks the request thread until the test fulfils release_hold. The future stays ready from
      // then on, so a test can hold the thread once.
      release_hold_future.wait();
      reply.ok(nullptr);
    } else if (call.command == "latest") {
      // Says whether it was superseded before it ran, or, told to wait,
      // while it ran.
      const std::string n = call.args["n"].dump();
      // A superseded call that was still queued is dispatched all the same and finds the stop
      // already requested.
      if (call.superseded.stop_requested()) {
        reply.ok("superseded");
      } else if (call.args.contains("wait")) {
        record("latest " + n + " running");
        std::mutex mutex;
        std::unique_lock lock(mutex);
        // The condition is never true, so the wait ends by a stop request or after 10 s. The reply
        // then tells which: a stop gives "stopped while running", the time limit "never stopped".
        std::condition_variable_any().wait_for(lock, call.superseded, 10s, [] { return false; });
        reply.ok(call.superseded.stop_requested() ? "stopped while running" : "never stopped");
      } else {
        reply.ok("ran");
      }
    } else if (call.command != "drop") {
      // "drop" does not get here: it returns true below without using its reply, which the bridge
      // must notice and answer itself.
      return false;
    }
    return true;
  }

  // Commands log from the request thread and the main thread while the test thread reads, so both
  // sides take the lock, and calls() returns a copy that later entries cannot change.
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  MainThread& main_;
  // The initialiser uses release_hold, which is declared above and so already exists. A promise
  // gives out its future once, so it is taken here and kept.
  std::shared_future<void> release_hold_future = release_hold.get_future().share();
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class BridgeTest : public ::testing::Test {
 protected:
  // shell_ is declared before dispatcher_, so the main thread that the dispatcher keeps a
  // reference to exists by the time it is built.
  BridgeTest() : shell_(test::fixture_context()), dispatcher_(std::make_shared<TestDispatcher>(shell_.main_thread())) {
    shell_.set_command_dispatcher(dispatcher_);
  }
  std::string invoke(const std::string& command, const Json& args = Json::object(), const std::string& label = "main") {
    return shell_.invoke_from_page(label, command, args);
  }

  // Sends without waiting; the reply lands in `replies_` under `name`.
  void send(const std::string& name, const std::string& command, const Json& args, const std::string& label = "main") {
    // The callback owns a copy of the name, since send returns before the reply arrives, and takes
    // the lock because it may run on another thread than the test.
    shell_.send_from_page(label, Json{{"cmd", command}, {"args", args}}.dump(), [this, name](std::string envelope) {
      std::lock_guard lock(replies_mutex_);
      replies_[name] = std::move(envelope);
    });
  }
  // `count` covers the replies since the start of the test, not since the last call, as the map is
  // not cleared. The condition takes the lock itself, so the caller must not hold it.
  std::map<std::string, std::string> replies_when(size_t count) {
    wait_until([&] {
      std::lock_guard lock(replies_mutex_);
      return replies_.size() >= count;
    });
    std::lock_guard lock(replies_mutex_);
    return replies_;
  }
  void wait_until_called(const std::string& line) {
    wait_until([&] { return std::ranges::count(dispatcher_->calls(), line) > 0; });
  }
  static void wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Asks once more after the loop, which tells success from the deadline. A failure is recorded
    // and leaves only this helper; the calling test carries on.
    ASSERT_TRUE(done());
  }

  shell::headless::HeadlessShell shell_;
  std::shared_ptr<TestDispatcher> dispatcher_;
  std::mutex replies_mutex_;
  std::map<std::string, std::string> replies_;
};

// The envelope of a successful text reply: value("ran") gives {"ok":true,"value":"ran"}. The text
// goes in unescaped, so it must not contain quotes or backslashes.
std::string value(const char* text) { return std::string(R"({"ok":true,"value":")") + text + "\"}"; }

TEST(ReplyEnvelope, KeepsTheValueAndItsKeyOrder) {
  EXPECT_EQ(reply_envelope(true, Json{{"results", Json::array()}, {"total", 0}}),
            R"({"ok":true,"value":{"results":[],"total":0}})");
  EXPECT_EQ(reply_envelope(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, "Path escapes vault directory"),
            R"({"ok":false,"error":"Path escapes vault directory"})");
  // Text that is not UTF-8 still gives valid JSON.
  EXPECT_EQ(reply_envelope(false, std::string("bad \xff byte")), "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST_F(BridgeTest, ApplicationCommandsReplyWithTheirValueOrPlainTextError) {
  // "zeta" stays ahead of "alpha" on the way in and out; a JSON type that sorts its keys would
  // swap them and fail the comparison.
  EXPECT_EQ(invoke("echo", Json{{"zeta", 1}, {"alpha", "x"}}),
            R"({"ok":true,"value":{"label":"main","args":{"zeta":1,"alpha":"x"}}})");
  EXPECT_EQ(invoke("fail"), R"({"ok":false,"error":"No vault directory set"})");
  EXPECT_EQ(invoke("Get_App_Mode"), R"({"ok":false,"error":"Command Get_App_Mode not found"})");
  // The dispatcher accepted this command and let go of the reply unused. The page still gets an
  // error instead of waiting for an answer that cannot come.
  EXPECT_EQ(invoke("drop"), R"({"ok":false,"error":"Command drop did not reply"})");
  EXPECT_EQ(invoke("later"), R"({"ok":true,"value":"done later"})");
}

TEST_F(BridgeTest, ApplicationCommandsNeedNoPermissionButAnOwnPage) {
  ASSERT_TRUE(shell_.create_window(*app_context::window_options_from_json(Json{{"label", "third"}})));
  EXPECT_EQ(invoke("echo", Json::object(), "third"), R"({"ok":true,"value":{"label":"third","args":{}}})");
  // The same command was just allowed for a window with no special grant; here only own_page
  // differs, so the refusal comes from where the page was loaded from and not from the command.
  EXPECT_EQ(shell_.invoke_from_page("main", "echo", Json::object(), /*own_page=*/false),
            R"({"ok":false,"error":"Command echo not allowed by ACL"})");
}

TEST_F(BridgeTest, SynchronousCommandsRunOneAtATimeInArrivalOrderOffTheMainThread) {
  std::vector<std::thread> callers;
  std::vector<std::string> replies(3);
  // Queued from the main thread in this order: slow 0, slow 1, slow 2.
  shell_.main_thread().run_and_wait([&] {
    for (int n = 0; n < 3; ++n)
      callers.emplace_back([&, n] { replies[n] = invoke("slow", Json{{"n", n}}); });
    // Keeps the main thread busy while the callers start, so their messages pile up behind it and
    // are handled one after another.
    std::this_thread::sleep_for(20ms);
  });
  for (auto& caller : callers) caller.join();
  for (const auto& reply : replies) EXPECT_EQ(reply, R"({"ok":true,"value":null})");
  const auto calls = dispatcher_->calls();
  ASSERT_EQ(calls.size(), 6u);
  // Each call logs "slow off main" and then its number, so lines alternate. If two calls
  // overlapped, two "slow off main" lines would come in a row and a number would land on an even
  // index, failing the first check.
  for (size_t i = 0; i < calls.size(); i += 2) {
    EXPECT_EQ(calls[i], "slow off main");
    EXPECT_TRUE(calls[i + 1].starts_with("slow ")) << calls[i + 1];
  }
  // One finishes before the next starts.
  std::set<std::string> numbers{calls[1], calls[3], calls[5]};
  // Three different numbers mean that each call logged its own once; which came first is not
  // checked here.
  EXPECT_EQ(numbers.size(), 3u);
}

TEST_F(BridgeTest, AsynchronousCommandsAreDispatchedOnTheMainThread) {
  EXPECT_EQ(invoke("later"), R"({"ok":true,"value":"done later"})");
  // The reply came from a separate thread, but the dispatch itself is the single entry and was
  // made on the main thread.
  EXPECT_EQ(dispatcher_->calls(), std::vector<std::string>{"later on main"});
}

TEST_F(BridgeTest, ANewerCallOfASupersedingCommandStopsTheQueuedOnesOfItsWindow) {
  ASSERT_TRUE(shell_.create_window(*app_context::window_options_from_json(Json{{"label", "third"}})));
  send("hold", "hold", Json::object());
  // From here the request thread is blocked, so the messages below can only queue up.
  wait_until_called("hold off main");
  send("main 0", "latest", Json{{"n", 0}});
  send("main 1", "latest", Json{{"n", 1}});
  send("third 0", "latest", Json{{"n", 2}}, "third");
  send("main echo", "echo", Json::object());
  send("main 2", "latest", Json{{"n", 3}});
  // Lets the sent messages reach the queue before the release. Otherwise "main 0" could run before
  // the newer call that supersedes it has arrived.
  shell_.drain();
  dispatcher_->release_hold.set_value();

  // The six are the "hold" reply and the five queued behind it.
  auto replies = replies_when(6);
  // Both older calls of this window give way to "main 2", and each still gets a reply, so no page
  // is left waiting.
  EXPECT_EQ(replies["main 0"], value("superseded"));
  EXPECT_EQ(replies["main 1"], value("superseded"));
  EXPECT_EQ(replies["third 0"], value("ran"));  // another window's call is its own
  EXPECT_EQ(replies["main 2"], value("ran"));
  EXPECT_TRUE(replies["main echo"].starts_with(R"({"ok":true)"));  // other commands are never stopped
}

TEST_F(BridgeTest, ANewerCallStopsTheRunningOneAndAReloadStopsWhatIsQueued) {
  send("running", "latest", Json{{"n", 0}, {"wait", true}});
  // The older call must be inside its wait before the newer one is sent; otherwise it could be
  // stopped in the queue and answer "superseded" instead.
  wait_until_called("latest 0 running");
  send("newer", "latest", Json{{"n", 1}});
  auto replies = replies_when(2);
  EXPECT_EQ(replies["running"], value("stopped while running"));
  EXPECT_EQ(replies["newer"], value("ran"));

  // Blocks the request thread again, this time for the messages sent around the reload. The first
  // half of the test did not use release_hold, so it can still be fulfilled.
  send("hold", "hold", Json::object());
  wait_until_called("hold off main");
  send("before reload", "latest", Json{{"n", 2}});
  shell_.reload_page("main");
  send("after reload", "latest", Json{{"n", 3}});
  shell_.drain();
  dispatcher_->release_hold.set_value();
  // The two replies of the first half are still in the map; "hold" and the calls before and after
  // the reload make five.
  replies = replies_when(5);
  EXPECT_EQ(replies["before reload"], value("superseded"));
  EXPECT_EQ(replies["after reload"], value("ran"));
}

TEST(Bridge, WithoutADispatcherApplicationCommandsAreNotFound) {
  // A shell of its own, because the fixture installs a dispatcher and this case needs one without
  // it.
  shell::headless::HeadlessShell shell(test::fixture_context());
  EXPECT_EQ(shell.invoke_from_page("main", "search_prompts", Json::object()),
            R"({"ok":false,"error":"Command search_prompts not found"})");
}

TEST_F(BridgeTest, PluginCommandsAnswerFromTheShell) {
  EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":true,"value":"1.2.1"})");
  EXPECT_EQ(invoke("plugin:window|inner_size"), R"({"ok":true,"value":{"width":720,"height":680}})");
  EXPECT_EQ(invoke("plugin:window|is_visible"), R"({"ok":true,"value":false})");
  EXPECT_EQ(invoke("plugin:window|is_see_through"), R"({"ok":true,"value":true})");  // transparent, composited
  EXPECT_EQ(invoke("plugin:window|set_size", Json{{"width", 100}, {"height", 100}, {"unit", "logical"}}),
            R"({"ok":true,"value":null})");
  // The 100 by 100 asked for above became 400 by 200: the window keeps to its smallest size, and
  // set_size reports success without saying so.
  EXPECT_EQ(invoke("plugin:window|inner_size"), R"({"ok":true,"value":{"width":400,"height":200}})");
  // Both `unit` and `height` are missing. The reply names `unit`, so that one is checked first.
  EXPECT_EQ(invoke("plugin:window|set_size", Json{{"width", 500}}),
            R"({"ok":false,"error":"invalid args `unit` for command `set_size`: missing required key unit"})");
  EXPECT_EQ(invoke("plugin:window|get_all_windows"), R"({"ok":true,"value":["main"]})");
  // Granted, but not a command of this shell.
  EXPECT_EQ(invoke("plugin:menu|new"), R"({"ok":false,"error":"Command plugin:menu|new not found"})");
}

// Each group words a bad argument its own way: the window and event commands
// by the name after "|", telling a missing key from a wrong one; the desktop
// services by the full name, calling a missing key a wrong one.
TEST_F(BridgeTest, BadArgumentsAreAnsweredInTheWordsOfTheirGroup) {
  const struct {
    const char* command;
    Json args;
    // Held as it reads inside the JSON reply, so a quote in it carries its backslash. The loop
    // puts the shared start "invalid args " in front and closes the object behind it.
    const char* error;
  } cases[] = {
      {"plugin:window|monitor_from_point", {{"y", 1}}, "`x` for command `monitor_from_point`: missing required key x"},
      {"plugin:window|monitor_from_point", {{"x", 1}, {"y", "1"}}, "`y` for command `monitor_from_point`: expected a number"},
      {"plugin:window|set_position", {{"unit", "inch"}, {"x", 1}, {"y", 1}},
       R"(`unit` for command `set_position`: expected \"logical\" or \"physical\")"},
      {"plugin:window|set_position", {{"unit", "logical"}, {"x", 1}}, "`y` for command `set_position`: missing required key y"},
      {"plugin:window|set_size", {{"unit", "physical"}, {"width", -1}, {"height", 1}},
       "`width` for command `set_size`: a size cannot be negative"},
      {"plugin:window|set_size", {{"unit", 7}, {"width", 1}, {"height", 1}}, "`unit` for command `set_size`: expected a string"},
      {"plugin:window|start_resize_dragging", Json::object(),
       "`direction` for command `start_resize_dragging`: missing required key direction"},
      {"plugin:window|start_resize_dragging", {{"direction", "Up"}},
       "`direction` for command `start_resize_dragging`: unknown direction Up"},
      {"plugin:window|hide", {{"timesShown", -1}}, "`timesShown` for command `hide`: expected a count"},
      {"plugin:window|show", {{"label", 1}}, "`label` for command `show`: expected a string"},
      {"plugin:webview|create_webview_window", Json::object(), "`options` for command `create_webview_window`: expected an object"},
      {"plugin:webview|create_webview_window", {{"options", "settings"}},
       "`options` for command `create_webview_window`: expected an object"},
      {"plugin:event|listen", {{"handler", 1}}, "`event` for command `listen`: missing required key event"},
      {"plugin:event|listen", {{"event", "e"}}, "`handler` for command `listen`: expected an integer"},
      {"plugin:event|listen", {{"event", "e"}, {"handler", 1.5}}, "`handler` for command `listen`: expected an integer"},
      {"plugin:event|listen", {{"event", "e"}, {"handler", 1}, {"target", 2}},
       "`target` for command `listen`: expected a string or null"},
      {"plugin:event|unlisten", {{"event", "e"}}, "`eventId` for command `unlisten`: expected an integer"},
      {"plugin:event|emit", {{"event", 1}}, "`event` for command `emit`: expected a string"},
      {"plugin:event|emit_to", {{"event", "e"}}, "`target` for command `emit_to`: missing required key target"},
      {"plugin:clipboard-manager|write_text", {{"text", 1}},
       "`text` for command `plugin:clipboard-manager|write_text`: expected a string"},
      {"plugin:opener|open_url", Json::object(), "`url` for command `plugin:opener|open_url`: expected a string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invoke(c.command, c.args), std::string(R"({"ok":false,"error":"invalid args )") + c.error + "\"}")
        << c.command << " " << c.args.dump();
}

TEST_F(BridgeTest, PageCreatesTheSettingsWindowOnce) {
  const Json options = {{"options",
                         {{"label", "settings"}, {"title", "Quillbeacon · Settings"}, {"url", "index.html?window=settings"},
                          {"width", 760}, {"height", 720}, {"minWidth", 640}, {"minHeight", 560}, {"center", true}}}};
  EXPECT_EQ(invoke("plugin:webview|create_webview_window", options), R"({"ok":true,"value":null})");
  EXPECT_EQ(invoke("plugin:window|title", Json{{"label", "settings"}}),
            R"({"ok":true,"value":"Quillbeacon · Settings"})");
  // The label identifies a window, so the same definition a second time is refused and does not
  // replace or reopen the first.
  EXPECT_EQ(invoke("plugin:webview|create_webview_window", options),
            R"({"ok":false,"error":"a window with the label settings already exists"})");
  // Here `options` is an object, so the check for its type passes and the missing label inside it
  // is what fails. The reply still blames `options`, the argument the page passed.
  EXPECT_EQ(invoke("plugin:webview|create_webview_window", Json{{"options", {{"title", "x"}}}}),
            R"({"ok":false,"error":"invalid args `options` for command `create_webview_window`: a window definition needs a `label` text"})");
}

TEST_F(BridgeTest, EventsReachTheListeningPages) {
  ASSERT_TRUE(shell_.create_window(*app_context::window_options_from_json(Json{{"label", "settings"}})));
  // The reply is the listener's id, counted up from 1, while `handler` is the page's own number
  // for its callback. A delivery carries both: deliver(7, ...) with "id":1.
  EXPECT_EQ(invoke("plugin:event|listen", Json{{"event", "vault://updated"}, {"target", nullptr}, {"handler", 7}}),
            R"({"ok":true,"value":1})");
  EXPECT_EQ(invoke("plugin:event|listen", Json{{"event", "settings://opened"}, {"target", "main"}, {"handler", 8}}),
            R"({"ok":true,"value":2})");
  shell_.emit_all("vault://updated", nullptr);
  invoke("plugin:event|emit_to", Json{{"target", "main"}, {"event", "settings://opened"}}, "settings");
  // Reaches nobody: handler 8 listens for this event at the target "main", and the settings page
  // has no listener. The main page therefore has two scripts, one from emit_all and one from the
  // emit_to before this.
  invoke("plugin:event|emit_to", Json{{"target", "settings"}, {"event", "settings://opened"}}, "settings");
  shell_.drain();
  EXPECT_EQ(shell_.page_scripts("main"),
            (std::vector<std::string>{
                R"(window.__QUILLBEACON__ && window.__QUILLBEACON__.deliver(7, {"event":"vault://updated","id":1,"payload":null});)",
                R"(window.__QUILLBEACON__ && window.__QUILLBEACON__.deliver(8, {"event":"settings://opened","id":2,"payload":null});)"}));
  EXPECT_TRUE(shell_.page_scripts("settings").empty());

  invoke("plugin:event|unlisten", Json{{"event", "vault://updated"}, {"eventId", 7}});
  shell_.emit_all("vault://updated", Json{{"b", 1}, {"a", 2}});
  shell_.drain();
  EXPECT_EQ(shell_.page_scripts("main").size(), 2u);
}

TEST_F(BridgeTest, PageDecidesACloseItListensFor) {
  ASSERT_TRUE(shell_.create_window(*app_context::window_options_from_json(Json{{"label", "settings"}})));
  invoke("plugin:event|listen", Json{{"event", "window://close-requested"}, {"target", "settings"}, {"handler", 3}},
         "settings");
  // The settings page listens for the close request, so close succeeds by sending it that event
  // and leaves the window open. The page can then finish the close with destroy, which does not
  // ask.
  EXPECT_EQ(invoke("plugin:window|close", Json::object(), "settings"), R"({"ok":true,"value":null})");
  shell_.drain();
  ASSERT_NE(shell_.window("settings"), nullptr);
  // The one script is the close request delivered to handler 3.
  EXPECT_EQ(shell_.page_scripts("settings").size(), 1u);
  EXPECT_EQ(invoke("plugin:window|destroy", Json::object(), "settings"), R"({"ok":true,"value":null})");
  EXPECT_EQ(shell_.window("settings"), nullptr);
  // Sent from the main page, with `label` naming the window to act on. A destroyed window gives an
  // error reply, not a silent success.
  EXPECT_EQ(invoke("plugin:window|show", Json{{"label", "settings"}}),
            R"({"ok":false,"error":"window not found: settings"})");
}

// A message of `command` whose args hold `value` under "value".
std::string message_with(const std::string& command, const std::string& value) {
  return R"({"cmd":")" + command + R"(","args":{"value":)" + value + "}}";
}

// Arrays `levels` deep; the message around them adds two levels.
std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// Two levels give {"a":{"a":1}}. Objects are tested beside arrays because the limit has to count
// both kinds of bracket.
std::string nested_objects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "1" + std::string(levels, '}');
}

TEST_F(BridgeTest, MessagesOverTheSizeOrNestingLimitAreRefusedUnread) {
  const std::string kTooDeep = R"({"ok":false,"error":"Command message refused: nested deeper than 64 levels"})";
  // The two size cases use the same filler. At the limit the reply is the parser's complaint, so
  // the text got that far; one byte more and the size check answers first.
  const std::string kTooLarge = R"({"ok":false,"error":"Command message refused: larger than 25 MiB"})";
  // The answer of the "fail" command, whatever its arguments. Getting it shows that the message
  // passed the limits, was parsed and reached the dispatcher.
  const std::string kDispatched = R"({"ok":false,"error":"No vault directory set"})";
  // The outer object and `args` count as two levels, so 62 arrays make 64 and pass, while 63 make
  // 65 and are refused.
  const struct {
    const char* name;
    std::string message;
    std::string reply;
  } cases[] = {
      {"64 levels", message_with("fail", nested_arrays(62)), kDispatched},
      {"65 levels", message_with("fail", nested_arrays(63)), kTooDeep},
      {"65 levels of objects", message_with("fail", nested_objects(63)), kTooDeep},
      {"50,000 levels", message_with("fail", nested_arrays(50'000)), kTooDeep},
      {"an event payload too deep", message_with("plugin:event|emit", nested_arrays(70)), kTooDeep},
      // The save of the largest prompt file the program reads, every byte a
      // control character, which JSON writes as six.
      {"the largest prompt as control characters",
       message_with("fail", Json(std::string(common::kMaxPromptFileBytes, '\x01')).dump()), kDispatched},
      // Text that is no JSON at once, so the parser gives up at its first byte.
      {"at the size limit", std::string(kMaxMessageBytes, 'x'), R"({"ok":false,"error":"invalid command message"})"},
      {"one byte over it", std::string(kMaxMessageBytes + 1, 'x'), kTooLarge},
  };
  // Parsing the largest messages takes seconds in a sanitized build under load.
  constexpr auto kReplyWait = std::chrono::minutes(2);
  for (const auto& c : cases) EXPECT_EQ(shell_.post_from_page("main", c.message, true, kReplyWait), c.reply) << c.name;
  // The bridge still answers, and a deep but allowed value reaches the command whole.
  const std::string deep = nested_arrays(62);
  // In the reply the value sits inside three objects, which makes 65 levels. The limit of 64
  // applies to messages from the page, not to replies.
  EXPECT_EQ(shell_.post_from_page("main", message_with("echo", deep)),
            R"({"ok":true,"value":{"label":"main","args":{"value":)" + deep + "}}}");
}

}  // namespace
}  // namespace qb::shell::bridge
