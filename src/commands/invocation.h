// One call of an application command: the application's services, its
// arguments, taken in parameter order with the rejection texts the page
// relies on, and its reply, sent exactly once.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/command_dispatcher.h"

namespace qb::commands {

struct AppServices;
using Json = nlohmann::ordered_json;
using shell::CommandReply;

// The text a failure is answered with: a module's error by its display
// text, a text as it is. Every failure a command body answers goes through
// here.
template <class E>
std::string reply_text(const E& error) {
  if constexpr (std::is_convertible_v<const E&, std::string>) return error;
  else return error.message();
}

// A completion callback that answers with the value or the error text.
inline std::function<void(std::expected<Json, std::string>)> answer_with(shell::CommandReply reply) {
  return [reply = std::move(reply)](std::expected<Json, std::string> result) {
    if (result) reply.ok(std::move(*result));
    else reply.error(result.error());
  };
}

// Parameter kinds, each taken under its key.
namespace arg {
struct Text { const char* key; using type = std::string; };
struct Boolean { const char* key; using type = bool; };
struct Object { const char* key; using type = Json; };
struct OptionalInt { const char* key; using type = std::optional<int64_t>; };
struct OptionalText { const char* key; using type = std::optional<std::string>; };
struct OptionalObject { const char* key; using type = std::optional<Json>; };
}  // namespace arg

class Invocation {
 public:
  Invocation(shell::CommandCall call, std::shared_ptr<AppServices> services, shell::CommandReply reply)
      : window_label_(std::move(call.window_label)),
        command_(std::move(call.command)),
        args_(std::move(call.args)),
        superseded_(std::move(call.superseded)),
        services_(std::move(services)),
        reply_(std::move(reply)) {}

  const std::string& command() const { return command_; }
  // The calling page's window.
  const std::string& window_label() const { return window_label_; }
  const shell::CommandReply& reply() const { return reply_; }
  AppServices& services() const { return *services_; }
  // Stops once a newer call has made this one pointless; see `Runs::SyncLatestWins`.
  const std::stop_token& superseded() const { return superseded_; }

  // Answers with the value (null for none), or with the error's reply text.
  template <class T, class E>
  void send(const std::expected<T, E>& result) const {
    if (!result) return fail(result.error());
    if constexpr (std::is_void_v<T>) reply_.ok(nullptr);
    else reply_.ok(Json(*result));
  }
  // Answers with the error's reply text.
  template <class E>
  void fail(const E& error) const {
    reply_.error(reply_text(error));
  }

  // Takes the parameters in order. The first that cannot be taken rejects
  // the call with its text, and the result is empty.
  template <class... Specs>
  std::optional<std::tuple<typename Specs::type...>> take(const Specs&... specs) {
    std::tuple<std::optional<typename Specs::type>...> taken;
    bool ok = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((ok = ok && take_one(specs, std::get<I>(taken))), ...);
    }(std::index_sequence_for<Specs...>{});
    if (!ok) return std::nullopt;
    return std::apply([](auto&... values) { return std::tuple(std::move(*values)...); }, taken);
  }

 private:
  // The JSON value under `key`, or null when absent. Objects are moved out
  // rather than copied: each key is taken once.
  Json* value_of(const char* key);
  // Like `value_of`, but an absent key is rejected.
  std::expected<Json*, std::string> required_value(const char* key);
  std::string prefix(const char* key) const;
  bool reject(std::string text) const;

  bool take_one(const arg::Text& param, std::optional<std::string>& out);
  bool take_one(const arg::Boolean& param, std::optional<bool>& out);
  bool take_one(const arg::Object& param, std::optional<Json>& out);
  bool take_one(const arg::OptionalInt& param, std::optional<std::optional<int64_t>>& out);
  bool take_one(const arg::OptionalText& param, std::optional<std::optional<std::string>>& out);
  bool take_one(const arg::OptionalObject& param, std::optional<std::optional<Json>>& out);

  std::string window_label_;
  std::string command_;
  Json args_;
  std::stop_token superseded_;
  std::shared_ptr<AppServices> services_;
  shell::CommandReply reply_;
};

}  // namespace qb::commands
