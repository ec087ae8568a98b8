/*
 * Drives the prompt enhancement call over real loopback sockets and checks three things for each
 * outcome: the request the server received, the result handed to the callback, and the log lines
 * written on the way. The fixture turns the asynchronous call into a blocking one, so a test
 * scripts a reply, calls, and then inspects server and log. Both records keep growing within a
 * test, so loops note the size beforehand and look only at what was added. The base address comes
 * from an environment variable shared by the whole process, which the fixture clears before and
 * after each test.
 */
#include "enhancer/enhancer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "support/captured_lines.h"
#include "support/loopback_http.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Cut = ScriptedReply::Cut;
using Outcome = std::expected<enhancer::EnhancePromptResponse, enhancer::EnhancerError>;

// The tag in front of the log lines that the tests compare in full.
constexpr char kPrefix[] = "[enhance_prompt_simple] ";

// Builds a complete expected log line, so `line("Response status: 200 OK")` matches
// "[enhance_prompt_simple] Response status: 200 OK" and nothing longer or shorter.
std::string line(std::string_view text) { return kPrefix + std::string(text); }

// A loopback server that answers every connection at once with a line of
// plain HTTP, before any request: a TLS client reads it as a failed handshake.
class PlainTalker {
 public:
  PlainTalker() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves the port at 0, which asks the kernel for any free port, so
    // parallel test runs do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns; the kernel queues it until the first accept.
    EXPECT_EQ(listen(fd_, 4), 0);
    // Reads back the port the kernel chose. It arrives in network byte order, hence the `ntohs`
    // below.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    talker_ = std::thread([this] {
      // Serves one client at a time until accept fails, which is how the destructor ends the
      // thread. The close sits in the loop's step, so it runs after the line was sent.
      for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0; close(client)) {
        constexpr std::string_view kLine = "HTTP/1.1 400 Bad Request\r\n\r\n";
        // Without `MSG_NOSIGNAL`, a client that has already hung up would raise SIGPIPE and end
        // the whole test process.
        send(client, kLine.data(), kLine.size(), MSG_NOSIGNAL);
      }
    });
  }
  // The order matters: shutdown wakes the blocked accept, join waits for the thread to leave the
  // loop, and only then is the descriptor closed. Closing it earlier could let its number be
  // reused while the thread still accepts on it.
  ~PlainTalker() {
    shutdown(fd_, SHUT_RDWR);  // ends the accept
    talker_.join();
    close(fd_);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  // Started in the constructor's body once `fd_` is listening, because the thread reads that
  // member.
  std::thread talker_;
};

// Members are destroyed in reverse order, so the fixture gives up its client before the server and
// the runtime go, and the log capture outlasts them all.
class EnhancerTest : public ::testing::Test {
 protected:
  EnhancerTest() {
    // A value inherited from the developer's shell would take precedence over `built_in_base` and
    // send the requests elsewhere.
    unsetenv("ENHANCER_API_BASE");
    auto made = http_client::HttpClient::create(runtime_);
    EXPECT_TRUE(made.has_value());
    http_ = *made;
    settings_.built_in_base = server_.origin() + "/api";
  }
  // Runs even when a failed ASSERT leaves a test early, so a base set there cannot leak into the
  // next test.
  ~EnhancerTest() override { unsetenv("ENHANCER_API_BASE"); }

  // Waits for the callback's outcome and returns it. Each call has its own promise, since a
  // promise can be fulfilled only once. The defaults give a valid request, so a test names only
  // what it varies.
  Outcome enhance(std::string prompt, std::string mode = "clarity", std::optional<std::string> style = std::nullopt,
                  std::optional<std::string> device_id = "device-1") {
    std::promise<Outcome> outcome;
    enhancer::enhance_prompt_simple(*http_, settings_, std::move(prompt), std::move(mode), std::move(style),
                                    std::move(device_id), [&](Outcome o) { outcome.set_value(std::move(o)); });
    return wait_for(outcome.get_future());
  }

  // Gives an empty string on success, so comparing it with an expected error text fails cleanly
  // instead of reading an error that is not there.
  static std::string error_text(const Outcome& outcome) { return outcome ? "" : outcome.error().message(); }

  CapturedLines lines_;
  runtime::Runtime runtime_{2};
  LoopbackHttpServer server_;
  std::shared_ptr<http_client::HttpClient> http_;
  enhancer::EnhancerSettings settings_;
};

TEST_F(EnhancerTest, PostsTheSortedCompactRequestToTheBuiltInBase) {
  struct Case {
    const char* name;
    std::optional<std::string> style;
    std::optional<std::string> device_id;
    std::string body;
  };
  // The keys stand in alphabetical order without spaces between them. An absent optional leaves
  // its key out, while an empty style prompt is still sent as `"stylePrompt":""`. The prompt keeps
  // its outer spaces, and ü travels as plain UTF-8 rather than as an escape.
  const Case cases[] = {
      {"no style prompt", std::nullopt, "device-1",
       R"({"deviceId":"device-1","mode":"clarity","prompt":"  Fix \"this\"\nnow ü "})"},
      {"empty style prompt", "", "device-1",
       R"({"deviceId":"device-1","mode":"clarity","prompt":"  Fix \"this\"\nnow ü ","stylePrompt":""})"},
      {"style prompt", "terse", "device-1",
       R"({"deviceId":"device-1","mode":"clarity","prompt":"  Fix \"this\"\nnow ü ","stylePrompt":"terse"})"},
      {"no device id", std::nullopt, std::nullopt, R"({"mode":"clarity","prompt":"  Fix \"this\"\nnow ü "})"},
  };
  // This single scripted reply has to answer all four calls of the loop.
  server_.script({{200, R"({"text":"better"})"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count before the call is the index of the request it will add; `at` throws if none
    // arrived.
    size_t before = server_.requests().size();
    ASSERT_TRUE(enhance("  Fix \"this\"\nnow ü ", "clarity", c.style, c.device_id));
    auto request = server_.requests().at(before);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/app/enhance-prompt");
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_FALSE(request.header("User-Agent"));
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("Cookie"));
  }
  // The prompt is never written out.
  for (const auto& written : lines_.out()) EXPECT_THAT(written, Not(HasSubstr("Fix")));
  EXPECT_THAT(lines_.err(), IsEmpty());
}

// Two calls through the same client must not share a kept-alive connection.
TEST_F(EnhancerTest, EachCallOpensItsOwnConnection) {
  server_.script({{200, R"({"text":"better"})"}});
  ASSERT_TRUE(enhance("one"));
  ASSERT_TRUE(enhance("two"));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].connection, requests[1].connection);
}

TEST_F(EnhancerTest, EnhancerApiBaseIsUsedVerbatim) {
  struct Case {
    std::optional<std::string> base;  // relative to the server's origin; absent: unset
    std::string target;
  };
  // The path is appended to the base without tidying slashes: a base ending in "/" yields
  // "//app/enhance-prompt". The empty entry means the bare origin here, not an empty variable.
  // Only the unset case goes through the built-in base and so gains "/api".
  const Case cases[] = {
      {std::nullopt, "/api/app/enhance-prompt"},
      {"", "/app/enhance-prompt"},
      {"/", "//app/enhance-prompt"},
      {"/v2", "/v2/app/enhance-prompt"},
  };
  server_.script({{200, R"({"text":"better"})"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The variable changes between calls on one client, so it has to be read anew for every call.
    if (c.base) setenv("ENHANCER_API_BASE", (server_.origin() + *c.base).c_str(), 1);
    else unsetenv("ENHANCER_API_BASE");
    size_t before = server_.requests().size();
    ASSERT_TRUE(enhance("draft"));
    EXPECT_EQ(server_.requests().at(before).target, c.target);
    // The log holds the earlier cases' lines too, but every target is different, so only this
    // case's call can supply the match.
    EXPECT_THAT(lines_.out(), ::testing::Contains(line("Calling API: " + server_.origin() + c.target)));
  }
}

TEST_F(EnhancerTest, BaseThatIsNotValidUtf8FallsBackToTheBuiltInOne) {
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The second value below is valid, and
  // comes back with its spaces and trailing slash untouched.
  setenv("ENHANCER_API_BASE", "http://\xff\xfe", 1);
  EXPECT_EQ(enhancer::get_enhancer_api_base("https://built.in/api"), "https://built.in/api");
  setenv("ENHANCER_API_BASE", " http://x/ ", 1);
  EXPECT_EQ(enhancer::get_enhancer_api_base("https://built.in/api"), " http://x/ ");
}

// A variable that is set but empty does not fall back to the built-in base. The URL becomes
// "/app/enhance-prompt", which has no scheme or host, so building the request fails after the log
// line and before any connection.
TEST_F(EnhancerTest, EmptyBaseFailsBeforeSending) {
  setenv("ENHANCER_API_BASE", "", 1);
  auto outcome = enhance("draft");
  EXPECT_EQ(error_text(outcome), "HTTP request error: builder error");
  EXPECT_THAT(lines_.out(), ElementsAre(line("Calling API: /app/enhance-prompt")));
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(EnhancerTest, SuccessRepliesTheText) {
  struct Case {
    std::string body;
    std::string text;
  };
  // An empty text still counts as success, unknown fields are ignored, and white space after the
  // record is accepted.
  const Case cases[] = {
      {R"({"text":"héllo wörld"})", "héllo wörld"},
      {R"({"text":"","model":"x"})", ""},
      {"{\"text\":\"a\"}\n  \t", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server_.script({{200, c.body}});
    size_t before = lines_.out().size();
    auto outcome = enhance("draft");
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->text, c.text);
    auto out = lines_.out();
    EXPECT_THAT(std::vector(out.begin() + before, out.end()),
                ElementsAre(HasSubstr("Calling API: "), line("Response status: 200 OK"),
                            line("Success, text length: " + std::to_string(c.text.size()))));
  }
}

TEST_F(EnhancerTest, SuccessStatusWithoutTheRecordIsADecodingError) {
  // Each reply has a success status but no usable record: not JSON, a missing or non-string text,
  // data after the object, an array around it, an empty body, or a connection that breaks within
  // the body.
  const ScriptedReply replies[] = {
      {200, "improved text"},
      {200, R"({"other":"x"})"},
      {200, R"({"text":5})"},
      {200, R"({"text":"a"} trailing)"},
      {200, R"([{"text":"a"}])"},
      {201, ""},
      {200, R"({"text":"cut off here"})", {}, 0ms, Cut::InBody},
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.body);
    server_.script({reply});
    size_t before = lines_.out().size();
    auto outcome = enhance("draft");
    EXPECT_EQ(error_text(outcome), "HTTP request error: error decoding response body");
    auto out = lines_.out();
    // Exactly two lines are expected, so a decoding failure logs neither a success nor an error
    // line. The shortened "20" matches both 200 and 201.
    EXPECT_THAT(std::vector(out.begin() + before, out.end()),
                ElementsAre(HasSubstr("Calling API: "), HasSubstr("Response status: 20")));
  }
}

TEST_F(EnhancerTest, OtherStatusesReplyTheServiceTextAfterApiError) {
  struct Case {
    ScriptedReply reply;
    std::string status_line;
  };
  // The body follows "API error: " unparsed, even when it is JSON or empty. A code without a
  // standard name, such as 599, is logged with a placeholder.
  const Case cases[] = {
      {{503, "Service down, try later"}, "503 Service Unavailable"},
      {{400, R"({"errorCode":"PROMPT_TOO_LONG","message":"too long"})"}, "400 Bad Request"},
      {{429, ""}, "429 Too Many Requests"},
      {{599, "odd"}, "599 <unknown status code>"},
      {{302, "moved", {{"Location", "/elsewhere"}}}, "302 Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    server_.script({c.reply});
    size_t requests_before = server_.requests().size();
    size_t before = lines_.out().size();
    auto outcome = enhance("draft");
    EXPECT_EQ(error_text(outcome), "API error: " + c.reply.body);
    // Exactly one more request proves that the 302 was reported as an error and its Location not
    // followed.
    EXPECT_EQ(server_.requests().size(), requests_before + 1);
    auto out = lines_.out();
    EXPECT_THAT(std::vector(out.begin() + before, out.end()),
                ElementsAre(HasSubstr("Calling API: "), line("Response status: " + c.status_line),
                            line("Error: " + c.reply.body)));
  }
}

TEST_F(EnhancerTest, ErrorTextsReachThePageWholeAndOnlyTheLogIsCut) {
  // The page reads the error code out of a JSON error, wherever it stands.
  const std::string long_json = R"({"message":")" + std::string(5000, 'x') + R"(","errorCode":"PROMPT_TOO_LONG"})";
  // The error code sits after 5000 filler bytes, so a result shortened like the log would lose it.
  // The text is plain ASCII, so the cut cannot split a character.
  const std::string cut = long_json.substr(0, http_client::kBodyExcerptBytes) + "…";
  const struct {
    const char* name;
    ScriptedReply reply;
    std::string error;
    std::string last_line;
  } cases[] = {
      {"a long JSON error", {500, long_json}, "API error: " + long_json, line("Error: " + cut)},
      {"an error text past the reply limit", {500, std::string(64u << 20, 'x')}, "API error: ", line("Error: ")},
      {"an error text broken off", {502, std::string(4000, 'y'), {}, 0ms, Cut::InBody}, "API error: ",
       line("Error: ")},
      {"a 2 MiB record", {200, R"({"text":")" + std::string(2u << 20, 'x') + R"("})"},
       "HTTP request error: error decoding response body", line("Response status: 200 OK")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script({c.reply});
    auto outcome = enhance("draft");
    EXPECT_EQ(error_text(outcome), c.error);
    EXPECT_EQ(lines_.out().back(), c.last_line);
  }
}

TEST_F(EnhancerTest, ExchangeFailuresSayWhatHappenedInPlainWordsAndNameTheUrl) {
  ClosedPort closed;
  PlainTalker plain;
  // glibc never sends a DNS query for a label longer than 63 bytes, so this
  // name fails on any machine, network or none.
  const std::string unknown_host = "http://" + std::string(64, 'a') + ".invalid";
  // The reply comes after 5 seconds, far beyond the 300 ms limit of the one case that contacts
  // this server.
  server_.script({{200, R"({"text":"late"})", {}, 5s}});
  // Only the silent server's case waits for the time limit; the others have
  // one no loaded machine reaches, so their own failure is what ends them.
  const struct {
    const char* name;
    std::string base;
    std::chrono::milliseconds timeout;
    std::string cause;
  } cases[] = {
      {"a refused port", closed.origin(), 60s, "the connection was refused"},
      {"a host that cannot be found", unknown_host, 60s, "the host could not be found"},
      {"a server that does not answer", server_.origin(), 300ms, "the service did not answer in time"},
      {"a server that speaks no TLS", "https://" + plain.host(), 60s, "the TLS check failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.built_in_base = c.base;
    settings_.total_timeout = c.timeout;
    size_t before = lines_.out().size();
    auto outcome = enhance("draft");
    const std::string url = c.base + "/app/enhance-prompt";
    EXPECT_EQ(error_text(outcome), "HTTP request error: " + c.cause + " for url (" + url + ")");
    auto out = lines_.out();
    // No status line may follow, because none of these exchanges gets as far as an HTTP response.
    EXPECT_THAT(std::vector(out.begin() + before, out.end()), ElementsAre(line("Calling API: " + url)));
  }
}

// The command wrapper turns the result into JSON or a plain error string. The service's extra
// "usage" field must not reach the caller, and the device id must appear in the request.
TEST_F(EnhancerTest, CommandRepliesTheRecordOrTheErrorText) {
  using Reply = std::expected<nlohmann::ordered_json, std::string>;
  // Makes a fresh promise per run, so the success and the failure can share it.
  auto run = [&] {
    std::promise<Reply> reply;
    enhancer::enhance_prompt(*http_, settings_, "device-7", "draft", "creative", std::nullopt,
                             [&](Reply r) { reply.set_value(std::move(r)); });
    return wait_for(reply.get_future());
  };
  server_.script({{200, R"({"text":"better","usage":3})"}});
  auto reply = run();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->dump(), R"({"text":"better"})");
  EXPECT_EQ(server_.requests().at(0).body, R"({"deviceId":"device-7","mode":"creative","prompt":"draft"})");

  server_.script({{500, "nope"}});
  reply = run();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "API error: nope");
}

}  // namespace
}  // namespace qb::test
