#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "commands/app_fixture.h"

namespace qb::commands {
namespace {

// The calls that reached the body of `search_prompts` below.
std::atomic<int> searches{0};

using Answer = std::expected<Json, Json>;

// Turns the reply's flag and value into one `Answer`. Success and failure both carry `Json`, so
// the error has to be wrapped in `std::unexpected`; unwrapped it would read as a success.
shell::CommandReply reply_to(std::string command, std::function<void(Answer)> done) {
  return shell::CommandReply(std::move(command), [done = std::move(done)](bool ok, Json value) {
    done(ok ? Answer(std::move(value)) : Answer(std::unexpected(std::move(value))));
  });
}

// Echoes what it took, so each case shows which values reached the body.
void echo_search(Invocation& call) {
  auto args = call.take(arg::Text{"query"}, arg::OptionalInt{"limit"}, arg::OptionalInt{"offset"});
  // On a rejected argument the body returns without replying; the caller still receives the
  // rejection text, exactly once.
  if (!args) return;
  auto& [query, limit, offset] = *args;
  // Counted only after the arguments are accepted, so a rejected call leaves the counter alone.
  ++searches;
  // An optional that was left out and one sent as null both come back as null.
  Json out = {{"query", query}, {"limit", limit ? Json(*limit) : Json(nullptr)},
              {"offset", offset ? Json(*offset) : Json(nullptr)}};
  call.reply().ok(out);
}

void update_file(Invocation& call) {
  auto args = call.take(arg::Text{"filePath"}, arg::Text{"content"});
  if (args) call.reply().ok(nullptr);
}

void rollback(Invocation& call) {
  auto args = call.take(arg::Text{"vaultPath"}, arg::Boolean{"cleanVault"});
  if (args) call.reply().ok(std::get<1>(*args));
}

// Replies with the number of keys in `properties`, not their contents: `{}` gives 0.
void track(Invocation& call) {
  auto args = call.take(arg::Text{"eventName"}, arg::Object{"properties"}, arg::OptionalText{"stylePrompt"});
  if (!args) return;
  auto& [name, properties, style] = *args;
  call.reply().ok(Json{{"name", name}, {"count", properties.size()}, {"style", style ? Json(*style) : Json()}});
}

void no_arguments(Invocation& call) { call.reply().ok("mode"); }
// Reads the stop token while the body runs, so the reply shows the state the caller's token had.
void says_if_superseded(Invocation& call) { call.reply().ok(call.superseded().stop_requested()); }
void forgets_to_reply(Invocation&) {}

// `mode()` reports `Sync` and `SyncLatestWins` as synchronous, `Async` and `OnArrival` as
// asynchronous. The bodies need no vault or files, so a failure here points at the dispatching.
constexpr CommandEntry kTable[] = {
    {"search_prompts", Runs::Sync, echo_search},
    {"update_vault_file", Runs::Sync, update_file},
    {"rollback_migration", Runs::Sync, rollback},
    {"track_event", Runs::Async, track},
    {"get_app_mode", Runs::Sync, no_arguments},
    {"lost", Runs::Async, forgets_to_reply},
    {"latest_wins", Runs::SyncLatestWins, says_if_superseded},
    {"on_arrival", Runs::OnArrival, no_arguments},
};

class DispatcherTest : public test::AppFixture {
 protected:
  void SetUp() override {
    // The counter outlives a test, so without this reset the zero check on rejected calls would
    // depend on which tests ran before.
    searches = 0;
    start();
    dispatcher_ = std::make_unique<Dispatcher>(kTable, services_);  // the commands above, in place of the real ones
  }

  // Blocks until the reply arrives, whichever thread sends it. A command that never answered would
  // hang here rather than fail.
  Answer call(std::string_view name, Json args) {
    std::promise<Answer> answer;
    int answers = 0;
    bool handled = dispatcher_->dispatch({"main", std::string(name), std::move(args)},
                                        reply_to(std::string(name), [&](Answer a) {
                                          // Incremented before `set_value`, which synchronises
                                          // with `get()`, so the count read below includes this
                                          // reply even if it came from another thread.
                                          ++answers;
                                          answer.set_value(std::move(a));
                                        }));
    EXPECT_TRUE(handled) << name;
    Answer result = answer.get_future().get();
    EXPECT_EQ(answers, 1);
    return result;
  }
};

// The empty object lacks both keys of `update_vault_file`, and the error names `filePath`, the
// first one taken. Numbers fail in two ways: 2.5 is the wrong type, while 18446744073709551615 is
// an integer too large for i64 and so an invalid value.
TEST_F(DispatcherTest, ArgumentRejectionTexts) {
  struct Case {
    std::string_view command;
    Json payload;
    std::string error;
  } cases[] = {
      {"update_vault_file", Json::object(),
       "invalid args `filePath` for command `update_vault_file`: command update_vault_file missing required key "
       "filePath"},
      {"update_vault_file", {{"filePath", nullptr}, {"content", "x"}},
       "invalid args `filePath` for command `update_vault_file`: invalid type: null, expected a string"},
      {"update_vault_file", {{"filePath", 5}, {"content", "x"}},
       "invalid args `filePath` for command `update_vault_file`: invalid type: integer `5`, expected a string"},
      {"rollback_migration", {{"vaultPath", "/v"}},
       "invalid args `cleanVault` for command `rollback_migration`: command rollback_migration missing required "
       "key cleanVault"},
      {"rollback_migration", {{"vaultPath", "/v"}, {"cleanVault", "yes"}},
       "invalid args `cleanVault` for command `rollback_migration`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"search_prompts", {{"query", "q"}, {"limit", 2.5}},
       "invalid args `limit` for command `search_prompts`: invalid type: floating point `2.5`, expected i64"},
      {"search_prompts", {{"query", "q"}, {"offset", 18446744073709551615ull}},
       "invalid args `offset` for command `search_prompts`: invalid value: integer `18446744073709551615`, "
       "expected i64"},
      {"track_event", {{"eventName", "E"}, {"properties", nullptr}},
       "invalid args `properties` for command `track_event`: invalid type: null, expected a map"},
      {"track_event", {{"eventName", "E"}, {"properties", Json::array()}},
       "invalid args `properties` for command `track_event`: invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.payload);
    ASSERT_FALSE(answer) << c.payload.dump();
    EXPECT_EQ(answer.error(), Json(c.error));
  }
  EXPECT_EQ(searches, 0);  // no rejected call reached its body
}

TEST_F(DispatcherTest, OptionalArgumentsAndAcceptedValues) {
  // `limit` is null and `offset` is absent, and both are accepted; the unknown key `extra` is
  // ignored.
  auto plain = call("search_prompts", Json{{"query", "q"}, {"limit", nullptr}, {"extra", true}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (Json{{"query", "q"}, {"limit", nullptr}, {"offset", nullptr}}));
  // The largest i64 passes unchanged, and -1 is not refused: range limits beyond the type are left
  // to the body.
  auto negative = call("search_prompts", Json{{"query", "q"}, {"limit", -1}, {"offset", 9223372036854775807ll}});
  ASSERT_TRUE(negative);
  EXPECT_EQ(*negative, (Json{{"query", "q"}, {"limit", -1}, {"offset", 9223372036854775807ll}}));

  auto tracked = call("track_event", Json{{"eventName", "E"}, {"properties", Json::object()}});
  ASSERT_TRUE(tracked);
  EXPECT_EQ(*tracked, (Json{{"name", "E"}, {"count", 0}, {"style", nullptr}}));
  // This body never calls `take`, so even an array is accepted as its payload.
  EXPECT_EQ(call("get_app_mode", Json::array({1, 2})), Answer(Json("mode")));
}

// Names match exactly: a change of case, a trailing space or an empty name finds nothing.
TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  for (std::string name : {"Get_App_Mode", "get_enhancer_mode", "search_prompts ", ""}) {
    std::optional<Answer> answer;
    {
      // Kept as a named object because an unhandled call leaves the reply with the caller, who
      // must still be able to answer. The block destroys it before the final comparison, so a
      // second answer sent on destruction would overwrite the text and be noticed.
      auto reply = reply_to(name, [&](Answer a) { answer = a; });
      EXPECT_FALSE(dispatcher_->dispatch({"main", name, Json::object()}, reply)) << name;
      EXPECT_FALSE(reply.answered());
      reply.error("left to the shell");
    }
    EXPECT_EQ(answer, Answer(std::unexpected(Json("left to the shell"))));
  }
  EXPECT_EQ(dispatcher_->mode("track_event"), shell::CommandMode::Asynchronous);
  EXPECT_EQ(dispatcher_->mode("search_prompts"), shell::CommandMode::Synchronous);
}

TEST_F(DispatcherTest, SyncRepliesBeforeReturningAndALostReplyStillAnswers) {
  // An on-arrival command is dispatched on the main thread like an
  // asynchronous one, and its body runs there at once.
  EXPECT_EQ(dispatcher_->mode("on_arrival"), shell::CommandMode::Asynchronous);
  for (std::string command : {"get_app_mode", "on_arrival"}) {
    bool answered = false;
    // Nothing waits here: the flag is read as soon as `dispatch` returns, so a reply sent later
    // would fail the test.
    dispatcher_->dispatch({"main", command, Json::object()}, reply_to(command, [&](Answer) { answered = true; }));
    EXPECT_TRUE(answered) << command;
  }
  auto lost = call("lost", Json::object());
  EXPECT_EQ(lost, Answer(std::unexpected(Json("Command lost did not reply"))));
}

TEST_F(DispatcherTest, ALatestWinsCommandRunsSynchronouslyAndItsBodySeesTheCallsToken) {
  EXPECT_EQ(dispatcher_->mode("latest_wins"), shell::CommandMode::Synchronous);
  EXPECT_TRUE(dispatcher_->newer_call_supersedes("latest_wins"));
  // Covers a plain synchronous entry, an asynchronous one and a name outside the table, which
  // gives false rather than an error.
  for (std::string_view other : {"search_prompts", "track_event", "no_such_command"})
    EXPECT_FALSE(dispatcher_->newer_call_supersedes(other)) << other;

  for (bool stopped : {false, true}) {
    std::stop_source source;
    // Stopped before dispatch, so the outcome needs no timing. The body still runs and its answer
    // is delivered: false for a live token, true for a stopped one.
    if (stopped) source.request_stop();
    std::optional<Answer> answer;
    dispatcher_->dispatch({"main", "latest_wins", Json::object(), source.get_token()},
                         reply_to("latest_wins", [&](Answer a) { answer = a; }));
    EXPECT_EQ(answer, Answer(Json(stopped)));
  }
}

}  // namespace
}  // namespace qb::commands
