/*
 * Posts a prompt as JSON to the enhancement service and passes the outcome to a callback. A failed
 * exchange or an unreadable success reply becomes an http error; a status outside 200 to 299
 * becomes an api error carrying the whole reply body. `enhance_prompt` wraps
 * `enhance_prompt_simple` and reshapes its result into a JSON object or a plain message. Progress
 * goes to the output stream, each line under one prefix.
 */
#include "enhancer/enhancer.h"

#include <cstdlib>

#include "common/diagnostics.h"
#include "common/text.h"
#include "http_client/http_client.h"

namespace qb::enhancer {
namespace {

constexpr std::string_view kLinePrefix = "[enhance_prompt_simple] ";
// An enhanced prompt is a few kilobytes; no service writes a megabyte of one.
constexpr size_t kMaxReplyBytes = 1024 * 1024;

void write_out(std::string_view text) { write_line(common::Stream::Out, std::string(kLinePrefix) + std::string(text)); }

std::expected<EnhancePromptResponse, EnhancerError> decoded(const http_client::HttpResponse& response) {
  const auto decode_error = std::unexpected(EnhancerError::http("error decoding response body"));
  if (!response.body) return decode_error;
  // With exceptions turned off, bad syntax gives a discarded value. That is no object, so the next
  // test refuses it along with arrays, plain strings and null.
  auto json = nlohmann::json::parse(*response.body, nullptr, false);
  if (!json.is_object()) return decode_error;
  auto text = json.find("text");
  if (text == json.end() || !text->is_string()) return decode_error;
  return EnhancePromptResponse{text->get<std::string>()};
}

// What happened, in the client's plain words, and the URL it happened to.
std::string exchange_failure(const http_client::HttpError& error, const std::string& url) {
  // An unusable URL is reported without the cause or the address.
  if (error.kind() == http_client::HttpError::Kind::InvalidUrl) return "builder error";
  return error.cause() + " for url (" + url + ")";
}

}  // namespace

std::string get_enhancer_api_base(std::string_view built_in_base) {
  // Read anew for each request, so a change of the variable takes effect at the next one. A value
  // that is not valid UTF-8 counts as unset.
  const char* value = std::getenv("ENHANCER_API_BASE");
  if (value && common::is_valid_utf8(value)) return value;
  return std::string(built_in_base);
}

void enhance_prompt_simple(http_client::HttpClient& http, const EnhancerSettings& settings, std::string prompt,
                           std::string mode, std::optional<std::string> style_prompt,
                           std::optional<std::string> device_id, EnhanceDone done) {
  // An ordinary (not ordered) object writes its keys sorted.
  nlohmann::json body = {{"mode", std::move(mode)}, {"prompt", std::move(prompt)}};
  // Absent options leave their key out altogether instead of sending null.
  if (style_prompt) body["stylePrompt"] = std::move(*style_prompt);
  if (device_id) body["deviceId"] = std::move(*device_id);

  // The path brings its own slash, so the base should not end in one.
  std::string url = get_enhancer_api_base(settings.built_in_base) + "/app/enhance-prompt";
  write_out("Calling API: " + url);

  http_client::HttpRequest request;
  request.method = http_client::HttpRequest::Method::Post;
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  // `replace` writes U+FFFD for invalid UTF-8, where the default handler would throw on such a
  // prompt.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.connect_timeout = settings.connect_timeout;
  request.total_timeout = settings.total_timeout;
  request.fresh_connection = true;
  request.max_body_bytes = kMaxReplyBytes;

  // The callback owns its copy of `url` and the moved `done`, so it needs nothing from this call's
  // frame if it runs after the function has returned. Each path through it calls `done` exactly
  // once.
  http.send(std::move(request), [url, done = std::move(done)](http_client::HttpResult result) {
    if (!result) {
      done(std::unexpected(EnhancerError::http(exchange_failure(result.error(), url))));
      return;
    }
    const http_client::HttpResponse& response = *result;
    write_out("Response status: " + std::to_string(response.status) + " " +
              std::string(http_client::reason_phrase(response.status)));
    // Any other status, a redirect included, takes the error path below.
    if (response.status >= 200 && response.status <= 299) {
      auto reply = decoded(response);
      // Logs the length in bytes, not characters, and must run before `reply` is moved away.
      if (reply) write_out("Success, text length: " + std::to_string(reply->text.size()));
      done(std::move(reply));
      return;
    }
    // The page reads an error code out of the whole text; only the log line is cut.
    std::string text = response.body ? *response.body : std::string();
    // Must precede the next statement, which moves `text` into the error. A reply without a body
    // gives an empty text.
    write_out("Error: " + http_client::text_excerpt(text));
    done(std::unexpected(EnhancerError::api(std::move(text))));
  });
}

// `device_id` comes first here but last in `enhance_prompt_simple`. Several arguments are plain
// strings, so a swapped pair would still compile. The id is not optional here, so `deviceId` is
// part of each request.
void enhance_prompt(http_client::HttpClient& http, const EnhancerSettings& settings, std::string device_id,
                    std::string prompt, std::string mode, std::optional<std::string> style_prompt,
                    EnhancePromptDone done) {
  enhance_prompt_simple(http, settings, std::move(prompt), std::move(mode), std::move(style_prompt),
                        std::move(device_id), [done = std::move(done)](auto result) {
                          if (result) done(nlohmann::ordered_json{{"text", std::move(result->text)}});
                          else done(std::unexpected(result.error().message()));
                        });
}

}  // namespace qb::enhancer
