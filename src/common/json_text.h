// How the JSON readers of settings and command arguments name a value in
// their messages: "string \"x\"", "integer `5`", "floating point `2.5`",
// "boolean `true`", "null", "sequence", "map".
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qb::common {

template <class Json>
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

}  // namespace qb::common
