// The settings record as JSON text: a strict reader (positions in every
// message, repeated defined keys rejected) and the fixed-layout writer.
#include <limits>
#include <set>
#include <vector>

#include "common/json_text.h"
#include "config_store/config_store.h"

namespace qb::config_store {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Deeper values are refused: copying, comparing and writing a JSON value
// recurse once per level, and a damaged file must not crash the start.
constexpr int kMostNesting = 128;

// Each name here needs its branch in `decode_member`. The list also drives the duplicate check and
// keeps an entry of `extra` from replacing a typed value when the record is written.
constexpr const char* kDefinedKeys[] = {
    "config_version", "global_shortcut", "window_positions", "window_sizes",
    "last_window_position", "last_window_size", "device_id", "vault_path", "app_mode", "enhancer_mode"};

bool is_defined_key(const std::string& key) {
  for (const char* defined : kDefinedKeys)
    if (key == defined) return true;
  return false;
}

std::string position_text(std::string_view text, size_t offset) {
  size_t line = 1, column = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Input iterator over the text that tells the reader how far it has read.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Shared by all copies of the iterator, so progress made through a copy the library takes is
  // still seen. The pointer it refers to lives in `parse_config`.
  const char** furthest = nullptr;

  reference operator*() const { return *at; }
  TrackingIterator& operator++() {
    ++at;
    // The mark only moves forward; an older copy advancing later cannot pull it back.
    if (at > *furthest) *furthest = at;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const TrackingIterator& other) const { return at == other.at; }
};

// First pass: syntax, the top-level shape, repeated defined keys, and where
// each top-level value ends (for the messages of the typed pass).
class ShapeChecker : public nlohmann::json_sax<json> {
 public:
  ShapeChecker(std::string_view text, const char** furthest) : text_(text), furthest_(furthest) {}

  std::string error;
  // How far the reader had got when each top-level value was complete, by key. `Decoder::fail`
  // turns these offsets into positions.
  std::map<std::string, size_t> value_end;

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "boolean `true`" : "boolean `false`"); }
  bool number_integer(number_integer_t value) override { return scalar("integer `" + std::to_string(value) + "`"); }
  bool number_unsigned(number_unsigned_t value) override { return scalar("integer `" + std::to_string(value) + "`"); }
  bool number_float(number_float_t, const string_t& raw) override { return scalar("floating point `" + raw + "`"); }
  bool string(string_t& value) override { return scalar("string \"" + value + "\""); }
  bool binary(binary_t&) override { return scalar("bytes"); }

  // Objects and arrays share one depth count. The flag matters only for the outermost value, which
  // must be an object.
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    // Only top-level keys matter here: a `device_id` inside a nested object is plain data, may
    // repeat, and must not replace `current_key_`.
    if (depth_ != 1) return true;
    // `insert` reports false for a name already seen. The defined-key test comes first, so
    // undefined keys may repeat. Returning false makes the library stop reading.
    if (is_defined_key(key) && !seen_.insert(key).second) {
      error = "duplicate field `" + key + "` " + here();
      return false;
    }
    // Kept until the value that follows is complete, when `scalar` or `close` files its end under
    // this name.
    current_key_ = key;
    return true;
  }

  // Keeps the library's own wording and position, so `here()` is not added as it is for the
  // checker's own errors.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto tag_end = what.find("] "); what.starts_with("[json.exception") && tag_end != std::string::npos)
      what.erase(0, tag_end + 2);
    error = what;
    return false;
  }

 private:
  std::string here() const { return position_text(text_, static_cast<size_t>(*furthest_ - text_.data())); }

  // A scalar does not change the depth, so `depth_` tells where it stands: 0 is the whole
  // document, 1 the value of a top-level key. Deeper scalars need no record, as the end of their
  // outermost container is what counts.
  bool scalar(const std::string& description) {
    if (depth_ == 0) return not_an_object(description);
    if (depth_ == 1) value_end[current_key_] = static_cast<size_t>(*furthest_ - text_.data());
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return not_an_object("sequence");
    // Tested before the count rises, so 128 nested containers pass and the 129th is refused. This
    // pass holds only a counter per level, so the limit takes effect before `json::parse` builds
    // any nested value.
    if (depth_ == kMostNesting) {
      error = "recursion limit exceeded " + here();
      return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    // Back at depth 1, the container just closed was the whole value of `current_key_`. Closing
    // the outermost object gives 0 and records nothing.
    if (depth_ == 1) value_end[current_key_] = static_cast<size_t>(*furthest_ - text_.data());
    return true;
  }
  bool not_an_object(const std::string& description) {
    error = "invalid type: " + description + ", expected struct QuillbeaconConfig " + here();
    return false;
  }

  std::string_view text_;
  const char** furthest_;
  int depth_ = 0;
  std::string current_key_;
  // Defined top-level keys met so far.
  std::set<std::string> seen_;
};

// Second pass: the typed members, each failure placed at its value.
class Decoder {
 public:
  Decoder(std::string_view text, const std::map<std::string, size_t>& value_end)
      : text_(text), value_end_(value_end) {}

  std::string error;

  // Places the message where the key's value ends, or at the end of the text if no end was
  // recorded. It returns false so that a caller can report and give up in one statement.
  bool fail(const std::string& key, const std::string& what) {
    auto end = value_end_.find(key);
    error = what + " " + position_text(text_, end == value_end_.end() ? text_.size() : end->second);
    return false;
  }
  bool wrong(const std::string& key, const json& value, std::string_view expected) {
    return fail(key, "invalid type: " + common::describe_json_value(value) + ", expected " + std::string(expected));
  }

  template <class Int>
  bool integer(const std::string& key, const json& value, Int& out) {
    const char* expected = std::is_signed_v<Int> ? "i32" : "u32";
    // True for signed and unsigned storage alike, but not for floating point, so 1.0 is refused
    // even though its value is whole.
    if (!value.is_number_integer()) return wrong(key, value, expected);
    // The library stores a non-negative literal as unsigned, so this branch compares in
    // `uint64_t`, where no large value can turn negative first: 4294967295 fits a u32 and is
    // refused for an i32.
    if (value.is_number_unsigned()) {
      auto n = value.get<uint64_t>();
      if (n > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
        return fail(key, "invalid value: integer `" + value.dump() + "`, expected " + expected);
      out = static_cast<Int>(n);
      return true;
    }
    // Negative literals arrive here. For a u32 the minimum is 0, so -1 is refused instead of
    // wrapping to 4294967295.
    auto n = value.get<int64_t>();
    if (n < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
        n > static_cast<int64_t>(std::numeric_limits<Int>::max()))
      return fail(key, "invalid value: integer `" + value.dump() + "`, expected " + expected);
    out = static_cast<Int>(n);
    return true;
  }

  bool text(const std::string& key, const json& value, std::optional<std::string>& out) {
    // An explicit null ends up the same as a missing key.
    if (value.is_null()) return out.reset(), true;
    if (!value.is_string()) return wrong(key, value, "a string");
    out = value.get<std::string>();
    return true;
  }

  template <class Pair, class A, class B>
  bool pair(const std::string& key, const json& value, Pair& out, A Pair::*first, B Pair::*second) {
    if (!value.is_array()) return wrong(key, value, "a tuple of size 2");
    // The size must be settled before `value[0]` and `value[1]`: indexing a const JSON array past
    // its end is undefined.
    if (value.size() != 2)
      return fail(key, "invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
    // Stops at the first bad number, so `out` may be half filled on failure. The callers pass a
    // scratch pair and copy it only on success.
    return integer(key, value[0], out.*first) && integer(key, value[1], out.*second);
  }

  template <class Pair, class A, class B>
  bool optional_pair(const std::string& key, const json& value, std::optional<Pair>& out, A Pair::*first,
                     B Pair::*second) {
    if (value.is_null()) return out.reset(), true;
    Pair parsed;
    if (!pair(key, value, parsed, first, second)) return false;
    out = parsed;
    return true;
  }

  template <class Pair, class A, class B>
  bool pair_map(const std::string& key, const json& value, std::map<std::string, Pair>& out, A Pair::*first,
                B Pair::*second) {
    if (!value.is_object()) return wrong(key, value, "a map");
    for (const auto& [monitor, entry] : value.items()) {
      Pair parsed;
      // Errors go under the top-level key, so the position is the end of the whole map and not of
      // the faulty entry.
      if (!pair(key, entry, parsed, first, second)) return false;
      out[monitor] = parsed;
    }
    return true;
  }

 private:
  std::string_view text_;
  // Borrowed from the `ShapeChecker`, which must outlive the decoder.
  const std::map<std::string, size_t>& value_end_;
};

// Routes one top-level member to the reader for its field's type. False means that `d.error` holds
// the message.
bool decode_member(Decoder& d, const std::string& key, const json& value, QuillbeaconConfig& config) {
  if (key == "config_version") return d.integer(key, value, config.config_version);
  if (key == "global_shortcut") return d.text(key, value, config.global_shortcut);
  if (key == "window_positions")
    return d.pair_map(key, value, config.window_positions, &WindowPosition::x, &WindowPosition::y);
  if (key == "window_sizes")
    return d.pair_map(key, value, config.window_sizes, &WindowSize::width, &WindowSize::height);
  if (key == "last_window_position")
    return d.optional_pair(key, value, config.last_window_position, &WindowPosition::x, &WindowPosition::y);
  if (key == "last_window_size")
    return d.optional_pair(key, value, config.last_window_size, &WindowSize::width, &WindowSize::height);
  if (key == "device_id") return d.text(key, value, config.device_id);
  if (key == "vault_path") return d.text(key, value, config.vault_path);
  if (key == "app_mode") return d.text(key, value, config.app_mode);
  if (key == "enhancer_mode") return d.text(key, value, config.enhancer_mode);
  // Each name in `kDefinedKeys` returns above, so only undefined keys get here, and they cannot
  // fail.
  config.extra[key] = value;
  return true;
}

// `int64_t` holds the full range of both `int32_t` and `uint32_t`, so one function writes
// positions and sizes without changing a value.
ordered_json pair_json(int64_t first, int64_t second) { return ordered_json::array({first, second}); }

}  // namespace

std::expected<QuillbeaconConfig, std::string> parse_config(std::string_view text) {
  // The library would skip a byte-order mark silently; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");

  // The iterators advance this pointer and the checker reads it, so it must be declared before
  // them and outlive them.
  const char* furthest = text.data();
  ShapeChecker checker(text, &furthest);
  TrackingIterator begin{text.data(), &furthest}, end{text.data() + text.size(), &furthest};
  if (!json::sax_parse(begin, end, &checker) || !checker.error.empty())
    return std::unexpected(checker.error.empty() ? "unreadable JSON" : checker.error);
  // The reader takes a NUL byte for the end of the text; a raw NUL is never
  // JSON, so what follows a complete value there is trailing content.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected("trailing characters " + position_text(text, nul + 1));

  // Must follow the checks above: this form of `parse` throws on bad syntax, and the values it
  // builds are copied recursively, which the nesting limit keeps bounded.
  json document = json::parse(text);
  QuillbeaconConfig config;
  config.config_version = 1;  // the value of a missing key
  Decoder decoder(text, checker.value_end);
  // Members come in key order, not file order, so with a bad `vault_path` and a bad `device_id`
  // the latter is reported wherever it stands in the file. The half-filled record is dropped on
  // failure.
  for (const auto& [key, value] : document.items())
    if (!decode_member(decoder, key, value, config)) return std::unexpected(decoder.error);
  return config;
}

std::expected<std::string, std::string> serialize_config(const QuillbeaconConfig& config) {
  auto optional_text = [](const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
  };
  // An ordered object writes keys in the order they are first assigned, so the order of the
  // statements below is the layout of the file.
  ordered_json out = ordered_json::object();
  out["config_version"] = config.config_version;
  out["global_shortcut"] = optional_text(config.global_shortcut);
  // Created even when there are no entries: the file then holds an empty object, which `pair_map`
  // accepts, whereas it refuses null.
  out["window_positions"] = ordered_json::object();
  for (const auto& [monitor, position] : config.window_positions)
    out["window_positions"][monitor] = pair_json(position.x, position.y);
  out["window_sizes"] = ordered_json::object();
  for (const auto& [monitor, size] : config.window_sizes)
    out["window_sizes"][monitor] = pair_json(size.width, size.height);
  out["last_window_position"] = config.last_window_position
                                    ? pair_json(config.last_window_position->x, config.last_window_position->y)
                                    : ordered_json(nullptr);
  out["last_window_size"] = config.last_window_size
                                ? pair_json(config.last_window_size->width, config.last_window_size->height)
                                : ordered_json(nullptr);
  out["device_id"] = optional_text(config.device_id);
  out["vault_path"] = optional_text(config.vault_path);
  out["app_mode"] = optional_text(config.app_mode);
  out["enhancer_mode"] = optional_text(config.enhancer_mode);
  // With the default settings `dump` throws on a string that is not valid UTF-8, such as one a
  // modifier stored. The catch turns that into an error before anything is written.
  try {
    // Parsed records keep defined names out of `extra`, but a modifier could add one; skipping it
    // protects the typed value. Dumping and parsing again carries the value from the sorted JSON
    // type to the ordered one.
    for (const auto& [key, value] : config.extra)
      if (!is_defined_key(key)) out[key] = ordered_json::parse(value.dump());
    return out.dump(2);
  } catch (const nlohmann::json::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
}

}  // namespace qb::config_store
