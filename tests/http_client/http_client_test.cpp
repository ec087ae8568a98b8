/*
 * Runs HttpClient against a loopback server with scripted replies, and checks both what the client
 * reports and what the server received. Completions arrive on a runtime worker, so the fixture's
 * exchange helper turns a send into a wait for its result. Results have two levels: without a
 * status the whole result is an error, while a response that breaks off after its headers keeps
 * the status and holds the error in its body. Body excerpts and reason phrases are checked without
 * a server.
 */
#include "http_client/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "runtime/runtime.h"
#include "support/loopback_http.h"

namespace qb::http_client {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using test::LoopbackHttpServer;
using test::ScriptedReply;

class HttpClientTest : public ::testing::Test {
 protected:
  // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
  HttpClientTest() {
    auto made = HttpClient::create(runtime_);
    EXPECT_TRUE(made.has_value());
    http_ = *made;
  }

  // The callback holds the promise by reference, so this frame has to stay alive until the
  // callback has run; waiting for the future sees to that.
  HttpResult exchange(HttpRequest request) {
    std::promise<HttpResult> result;
    http_->send(std::move(request), [&](HttpResult r) { result.set_value(std::move(r)); });
    return test::wait_for(result.get_future());
  }

  HttpRequest get(std::string path) {
    HttpRequest request;
    request.url = server_.origin() + path;
    return request;
  }

  // One worker, so a test can tell which thread a completion must run on. Members are destroyed in
  // reverse order: the client goes before the server and the runtime it was made with.
  runtime::Runtime runtime_{1};
  LoopbackHttpServer server_;
  std::shared_ptr<HttpClient> http_;
};

TEST_F(HttpClientTest, SendsTheRequestAndReadsTheFinalResponse) {
  server_.script({{201, "made", {{"X-Reply", "  spaced value  "}}}});
  HttpRequest request = get("/items?q=1");
  request.method = HttpRequest::Method::Post;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::string(5000, 'x');  // large enough that a 100-continue wait would show

  auto result = exchange(request);

  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, "made");
  // The header is found although its name is written in another case, and the spaces around the
  // value are gone.
  EXPECT_EQ(result->header("x-reply"), "spaced value");
  auto sent = server_.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/items?q=1");
  EXPECT_EQ(sent.body, request.body);
  // An Expect header would mean that the client asks for leave before it sends the body.
  EXPECT_FALSE(sent.header("Expect"));
}

TEST_F(HttpClientTest, CompletionRunsOnARuntimeWorker) {
  std::thread::id worker;
  // As there is a single worker, the thread of this task is the one the completion has to report.
  runtime_.run_and_wait([&] { worker = std::this_thread::get_id(); });
  std::promise<std::thread::id> ran_on;
  http_->send(get("/"), [&](HttpResult) { ran_on.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(test::wait_for(ran_on.get_future()), worker);
}

TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
  server_.script({{301, "", {{"Location", server_.origin() + "/other"}}}});
  auto result = exchange(get("/"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 301);
  // Following the Location would have brought a second request to the same server.
  EXPECT_EQ(server_.requests().size(), 1u);
}

// The list has an empty URL, a bare path, a missing scheme, a missing host, two other schemes and
// a space in the host. The error kind shows the refusal, and the server's empty log that it
// received none of them.
TEST_F(HttpClientTest, UrlsThatAreNotAbsoluteHttpAreRefusedUnsent) {
  for (const std::string url : {"", "/app/enhance-prompt", "127.0.0.1/x", "http://", "ftp://127.0.0.1/x",
                                "file:///etc/passwd", "http://exa mple/"}) {
    SCOPED_TRACE(url);
    HttpRequest request;
    request.url = url;
    auto result = exchange(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), HttpError::Kind::InvalidUrl);
  }
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(HttpClientTest, FailuresAreTold) {
  test::ClosedPort closed;
  HttpRequest refused;
  refused.url = closed.origin() + "/";
  auto result = exchange(refused);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HttpError::Kind::Connect);

  server_.script({{200, "late", {}, 5s}});
  HttpRequest slow = get("/");
  // The reply is held back for five seconds, far longer than the 200 ms the exchange may take.
  slow.total_timeout = 200ms;
  result = exchange(slow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HttpError::Kind::Timeout);

  // A body cut short after the headers still gives the status.
  server_.script({{200, "0123456789", {}, 0ms, ScriptedReply::Cut::InBody}});
  result = exchange(get("/"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  ASSERT_FALSE(result->body);
  EXPECT_EQ(result->body.error().kind(), HttpError::Kind::Transfer);

  // The connection ends before a status arrives, so there is no response to keep and the error is
  // the outer one.
  server_.script({{200, "", {}, 0ms, ScriptedReply::Cut::BeforeReply}});
  result = exchange(get("/"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HttpError::Kind::Transfer);
}

// The limit is inclusive: 1000 bytes pass and 1001 do not. The status 500 is kept in both cases,
// so a caller can still tell what the server answered.
TEST_F(HttpClientTest, ABodyOverTheRequestsLimitBreaksOffWithTheStatusKept) {
  const struct {
    const char* name;
    size_t body_bytes, limit;
    bool accepted;
  } cases[] = {
      {"at the limit", 1000, 1000, true},
      {"one byte over", 1001, 1000, false},
      {"64 MiB against the default limit", 64u << 20, HttpRequest().max_body_bytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script({{500, std::string(c.body_bytes, 'e')}});
    HttpRequest request = get("/");
    request.max_body_bytes = c.limit;
    auto result = exchange(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    if (c.accepted) {
      EXPECT_EQ(result->body, std::string(c.body_bytes, 'e'));
      continue;
    }
    ASSERT_FALSE(result->body);
    EXPECT_EQ(result->body.error().kind(), HttpError::Kind::BodyTooLarge);
    // The message gives the limit and not the body's length, which need not be known when the
    // transfer breaks off.
    EXPECT_EQ(result->body.error().message(),
              "the response body is longer than the limit of " + std::to_string(c.limit) + " bytes");
  }
}

TEST(BodyExcerpt, ShortBodiesWholeLongOnesCutBetweenCharacters) {
  auto excerpt = [](std::expected<std::string, HttpError> body) {
    HttpResponse response;
    response.body = std::move(body);
    return response.body_excerpt();
  };
  // The ellipsis comes on top of the limit: a body of exactly kBodyExcerptBytes is given whole,
  // and with one byte more the last byte is replaced by the mark.
  const std::string limit_a(kBodyExcerptBytes, 'a');
  EXPECT_EQ(excerpt("short"), "short");
  EXPECT_EQ(excerpt(limit_a), limit_a);
  EXPECT_EQ(excerpt(limit_a + "b"), limit_a + "…");
  // "é" (two bytes) across the cut is left out whole.
  EXPECT_EQ(excerpt(std::string(kBodyExcerptBytes - 1, 'a') + "é"), std::string(kBodyExcerptBytes - 1, 'a') + "…");
  // A failed body has no text to cut, so the excerpt is the error's message.
  EXPECT_EQ(excerpt(std::unexpected(HttpError(HttpError::Kind::Transfer, "Failure when receiving data"))),
            "Failure when receiving data");
}

TEST_F(HttpClientTest, DestroyingTheClientAbandonsExchangesInFlight) {
  server_.script({{200, "late", {}, 10s}});
  bool called = false;
  http_->send(get("/"), [&](HttpResult) { called = true; });
  // The request must have reached the server before the client goes, or no exchange would be in
  // flight.
  ASSERT_TRUE(server_.wait_for_requests(1));
  auto start = std::chrono::steady_clock::now();
  http_.reset();
  // Well under the reply's ten seconds, so destroying the client cannot have waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Gives a completion that was already queued its chance to run on the worker before called is
  // read.
  runtime_.run_and_wait([] {});
  EXPECT_FALSE(called);
}

// A code without a standard phrase gives a fixed text and not an empty one.
TEST(ReasonPhrase, StandardPhraseOrUnknown) {
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
}

}  // namespace
}  // namespace qb::http_client
