/*
 * Carries one command call, from the typed reading of its arguments to its single answer. Each
 * `take_one` looks its key up in the payload, checks the JSON type and either fills `out` or
 * rejects the call and returns false. Copies of a `Reply` share one state, whose atomic flag lets
 * only the first answer through.
 */
#include "lib/invocation.h"

#include <limits>

#include "common/json_text.h"

namespace qb::lib {

struct Reply::State {
  explicit State(Resolver r) : resolver(std::move(r)) {}
  // Runs when the last copy of the reply is gone; a command that never answered is answered with
  // an error here, so its caller is not left waiting.
  ~State() {
    if (!answered.exchange(true)) resolver(std::unexpected(Json("the command ended without a reply")));
  }
  Resolver resolver;
  std::atomic<bool> answered{false};
};

Reply::Reply(Resolver resolver) : state_(std::make_shared<State>(std::move(resolver))) {}

void Reply::ok(Json value) const {
  // `exchange` returns the old flag, so of two threads answering together only one sees false and
  // calls the resolver.
  if (!state_->answered.exchange(true)) state_->resolver(std::move(value));
}

void Reply::fail(const std::string& text) const {
  if (!state_->answered.exchange(true)) state_->resolver(std::unexpected(Json(text)));
}

std::string Invocation::prefix(const char* key) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: ";
}

bool Invocation::reject(std::string text) const {
  reply_.fail(text);
  return false;
}

std::string Invocation::not_managed_text() const {
  return "state not managed for field `manager` on command `" + command_ +
         "`. You must register the state before using this command";
}

// Has three outcomes: an error for a bytes payload, null when the key is absent or the payload is
// no object, and otherwise a pointer into `payload_`, valid only while that is unchanged. A JSON
// null counts as present.
std::expected<const Json*, std::string> Invocation::value_of(const char* key) const {
  if (std::holds_alternative<BytesPayload>(payload_))
    return std::unexpected(prefix(key) + "command " + command_ + " expected a value for key " + key +
                           " but the IPC call used a bytes payload");
  const Json& object = std::get<Json>(payload_);
  if (object.is_object())
    if (auto it = object.find(key); it != object.end()) return &*it;
  return nullptr;
}

namespace {
std::string mismatch(const Json& value, const char* expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + expected;
}
}  // namespace

std::expected<const Json*, std::string> Invocation::required_value(const char* key) const {
  // Only absence becomes the missing-key error. A bytes error passes through, and a JSON null is
  // left to fail the caller's type check.
  auto value = value_of(key);
  if (value && !*value)
    return std::unexpected(prefix(key) + "command " + command_ + " missing required key " + key);
  return value;
}

bool Invocation::take_one(const arg::Text& spec, std::optional<std::string>& out) {
  auto value = required_value(spec.key);
  if (!value) return reject(value.error());
  if (!(*value)->is_string()) return reject(prefix(spec.key) + mismatch(**value, "a string"));
  out = (*value)->get<std::string>();
  return true;
}

bool Invocation::take_one(const arg::Boolean& spec, std::optional<bool>& out) {
  auto value = required_value(spec.key);
  if (!value) return reject(value.error());
  if (!(*value)->is_boolean()) return reject(prefix(spec.key) + mismatch(**value, "a boolean"));
  out = (*value)->get<bool>();
  return true;
}

bool Invocation::take_one(const arg::Object& spec, std::optional<Json>& out) {
  auto value = required_value(spec.key);
  if (!value) return reject(value.error());
  if (!(*value)->is_object()) return reject(prefix(spec.key) + mismatch(**value, "a map"));
  out = **value;
  return true;
}

bool Invocation::take_one(const arg::OptionalInt& spec, std::optional<std::optional<int64_t>>& out) {
  auto value = value_of(spec.key);
  if (!value) return reject(value.error());
  // The outer optional says that the argument was taken, the empty inner one that it had no value.
  if (!*value || (*value)->is_null()) {
    out = std::optional<int64_t>();
    return true;
  }
  const Json& number = **value;
  // Checked first because the parser stores non-negative integers as unsigned: 9223372036854775807
  // still fits, 9223372036854775808 is rejected.
  if (number.is_number_unsigned()) {
    if (number.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return reject(prefix(spec.key) + "invalid value: integer `" + number.dump() + "`, expected i64");
    out = static_cast<int64_t>(number.get<uint64_t>());
    return true;
  }
  // Negative integers pass; a float is refused even when whole, such as 3.0.
  if (!number.is_number_integer()) return reject(prefix(spec.key) + mismatch(number, "i64"));
  out = number.get<int64_t>();
  return true;
}

bool Invocation::take_one(const arg::OptionalText& spec, std::optional<std::optional<std::string>>& out) {
  auto value = value_of(spec.key);
  if (!value) return reject(value.error());
  if (!*value || (*value)->is_null()) {
    out = std::optional<std::string>();
    return true;
  }
  if (!(*value)->is_string()) return reject(prefix(spec.key) + mismatch(**value, "a string"));
  out = (*value)->get<std::string>();
  return true;
}

}  // namespace qb::lib
