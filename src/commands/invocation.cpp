/*
 * Takes typed arguments out of a call's JSON and words the rejections. `take` runs the `take_one`
 * overloads in parameter order and stops at the first false, by which time `reject` has already
 * answered the call. A body whose `take` comes back empty must therefore return without replying
 * again.
 */
#include "commands/invocation.h"

#include <limits>

#include "common/json_text.h"

namespace qb::commands {

std::string Invocation::prefix(const char* key) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: ";
}

// Returns false so that a `take_one` can answer the call and report failure in one statement.
bool Invocation::reject(std::string text) const {
  reply_.error(text);
  return false;
}

// Arguments that are not a JSON object count as having no keys: optional parameters are then taken
// as empty, and required ones are rejected as missing.
Json* Invocation::value_of(const char* key) {
  if (args_.is_object())
    if (auto it = args_.find(key); it != args_.end()) return &*it;
  return nullptr;
}

namespace {
std::string mismatch(const Json& value, const char* expected) {
  return "invalid type: " + common::describe_json_value(value) + ", expected " + expected;
}
}  // namespace

std::expected<Json*, std::string> Invocation::required_value(const char* key) {
  Json* value = value_of(key);
  // For `delete_prompt` called without `id` the page gets: invalid args `id` for command
  // `delete_prompt`: command delete_prompt missing required key id.
  if (!value) return std::unexpected(prefix(key) + "command " + command_ + " missing required key " + key);
  return value;
}

bool Invocation::take_one(const arg::Text& param, std::optional<std::string>& out) {
  auto value = required_value(param.key);
  if (!value) return reject(value.error());
  if (!(*value)->is_string()) return reject(prefix(param.key) + mismatch(**value, "a string"));
  out = (*value)->get<std::string>();
  return true;
}

bool Invocation::take_one(const arg::Boolean& param, std::optional<bool>& out) {
  auto value = required_value(param.key);
  if (!value) return reject(value.error());
  if (!(*value)->is_boolean()) return reject(prefix(param.key) + mismatch(**value, "a boolean"));
  out = (*value)->get<bool>();
  return true;
}

bool Invocation::take_one(const arg::Object& param, std::optional<Json>& out) {
  auto value = required_value(param.key);
  if (!value) return reject(value.error());
  if (!(*value)->is_object()) return reject(prefix(param.key) + mismatch(**value, "a map"));
  // The move leaves null behind in `args_`, so taking the same key again would be rejected as a
  // wrong type.
  out = std::move(**value);
  return true;
}

bool Invocation::take_one(const arg::OptionalInt& param, std::optional<std::optional<int64_t>>& out) {
  Json* value = value_of(param.key);
  if (!value || value->is_null()) {
    // Sets the outer optional and leaves the inner one empty: taken, with no value. Assigning
    // `std::nullopt` would empty the outer one, which `take` dereferences after success.
    out = std::optional<int64_t>();
    return true;
  }
  const Json& number = *value;
  // The JSON parser stores non-negative integers as unsigned, so 5 comes this way and -5 goes on
  // to the signed read below. The range check precedes the cast: 9223372036854775807 passes, and
  // one more is rejected instead of turning negative.
  if (number.is_number_unsigned()) {
    if (number.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return reject(prefix(param.key) + "invalid value: integer `" + number.dump() + "`, expected i64");
    out = static_cast<int64_t>(number.get<uint64_t>());
    return true;
  }
  // Fractional numbers stop here, and so does 1.0, which JSON parsing keeps as floating point.
  if (!number.is_number_integer()) return reject(prefix(param.key) + mismatch(number, "i64"));
  out = number.get<int64_t>();
  return true;
}

bool Invocation::take_one(const arg::OptionalText& param, std::optional<std::optional<std::string>>& out) {
  Json* value = value_of(param.key);
  if (!value || value->is_null()) {
    out = std::optional<std::string>();
    return true;
  }
  if (!value->is_string()) return reject(prefix(param.key) + mismatch(*value, "a string"));
  out = value->get<std::string>();
  return true;
}

bool Invocation::take_one(const arg::OptionalObject& param, std::optional<std::optional<Json>>& out) {
  Json* value = value_of(param.key);
  if (!value || value->is_null()) {
    out = std::optional<Json>();
    return true;
  }
  if (!value->is_object()) return reject(prefix(param.key) + mismatch(*value, "a map"));
  out = std::move(*value);
  return true;
}

}  // namespace qb::commands
