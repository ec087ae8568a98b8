// The prompt enhancer: sends one rough prompt to the enhancement service and
// hands back the improved text.
//
// Each call is one POST of a compact JSON object (keys sorted) to
// "<base>/app/enhance-prompt" on a fresh connection of the shared
// `HttpClient`: nothing is kept between calls and nothing is retried. The
// base is `ENHANCER_API_BASE` verbatim when it is set, else the built-in base.
// "[enhance_prompt_simple] " lines go to standard output; the request body,
// which holds the user's prompt, is never written.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qb::http_client {
class HttpClient;
}

namespace qb::enhancer {

struct EnhancerSettings {
  std::string built_in_base;  // the service's API root, such as "https://<host>/api"
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds total_timeout = std::chrono::seconds(120);
};

// The service's reply; the page receives {"text": ...}.
struct EnhancePromptResponse {
  std::string text;
};

class EnhancerError {
 public:
  enum class Kind { Http, Api };

  static EnhancerError http(std::string description) { return EnhancerError(Kind::Http, std::move(description)); }
  static EnhancerError api(std::string reply) { return EnhancerError(Kind::Api, std::move(reply)); }

  Kind kind() const { return kind_; }
  // "HTTP request error: " and the client's description, or "API error: "
  // and the service's reply text.
  std::string message() const { return (kind_ == Kind::Http ? "HTTP request error: " : "API error: ") + cause_; }

 private:
  EnhancerError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind_;
  std::string cause_;
};

// `ENHANCER_API_BASE` when it is set and valid UTF-8 (untrimmed, possibly
// empty), else `built_in_base`.
std::string get_enhancer_api_base(std::string_view built_in_base);

using EnhanceDone = std::function<void(std::expected<EnhancePromptResponse, EnhancerError>)>;

// Sends the request; `style_prompt` and `device_id` are left out when absent
// (an empty text is sent as given). `done` runs once on a runtime worker.
void enhance_prompt_simple(http_client::HttpClient& http, const EnhancerSettings& settings, std::string prompt,
                           std::string mode, std::optional<std::string> style_prompt,
                           std::optional<std::string> device_id, EnhanceDone done);

// The command's reply: {"text": ...}, or the failure's display text.
using EnhancePromptDone = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;

// The `enhance_prompt` command body, with the caller's device id.
void enhance_prompt(http_client::HttpClient& http, const EnhancerSettings& settings, std::string device_id,
                    std::string prompt, std::string mode, std::optional<std::string> style_prompt,
                    EnhancePromptDone done);

}  // namespace qb::enhancer
