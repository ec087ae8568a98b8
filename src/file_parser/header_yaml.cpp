#include "file_parser/header_yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <vector>

#include "common/text.h"

namespace qb::file_parser {
namespace {

constexpr std::string_view kTitleKey = "title";
constexpr std::string_view kFavoriteKey = "is_favorite";

// yaml-cpp 0.7 reads the escapes \N and \_ as the single bytes 0x85
// and 0xA0, where it reads every other escape as UTF-8. The header is UTF-8,
// and every other part of a scalar comes out as whole characters, so a byte
// that starts no character there can only be one of those two: it becomes
// the character U+0085 or U+00A0.
std::string with_escapes_as_utf8(const std::string& scalar) {
  std::string text;
  text.reserve(scalar.size());
  for (size_t at = 0; at < scalar.size();) {
    auto byte = static_cast<unsigned char>(scalar[at]);
    if (size_t length = common::utf8_character_length(std::string_view(scalar).substr(at)); length > 0) {
      text.append(scalar, at, length);
      at += length;
      continue;
    }
    if (byte == 0x85 || byte == 0xA0) text += '\xC2';
    text += scalar[at++];
  }
  return text;
}

// yaml-cpp 0.7 refuses the escapes \uD800 to \uDFFF, so it cannot read a
// character beyond U+FFFF written as a surrogate pair, as JSON writers
// write them (YAML 1.2's double-quoted style takes JSON's escapes). Where
// its reader stops at a high surrogate followed by a low one, the pairs of
// that scalar are each written as the one "\U" escape of their character
// and the text is read again. A lone surrogate stays an error.
class ReadableText {
 public:
  explicit ReadableText(std::string_view source) : text_(source) {}
  const std::string& text() const { return text_; }

  // Joins the pairs of the double-quoted scalar in which yaml-cpp failed
  // with `error`; false when that failure is not a high surrogate's
  // escape followed by a low one's, or when reading again would cost too much.
  bool join_pairs_at(const YAML::Exception& error) {
    if (!error.msg.starts_with(YAML::ErrorMsg::INVALID_UNICODE)) return false;
    if (++reads_ * text_.size() > kMostBytesRead) return false;
    const auto end = static_cast<size_t>(error.mark.pos);
    if (end < kEscapeLength || !pair_at(end - kEscapeLength)) return false;
    for (size_t at = end - kEscapeLength; at < text_.size() && text_[at] != '"';) {
      if (text_[at] != '\\') {
        ++at;
      } else if (auto joined = pair_at(at)) {
        text_.replace(at, 2 * kEscapeLength, *joined);
        at += joined->size();
        shortened_at_.push_back(at);
      } else {
        at += 2;  // an escape's second byte is never a quote that ends the scalar
      }
    }
    return true;
  }

  // Where the byte at `at` of `text()` is in the source.
  size_t source_offset(size_t at) const {
    size_t before = static_cast<size_t>(
        std::upper_bound(shortened_at_.begin(), shortened_at_.end(), at) - shortened_at_.begin());
    return at + before * (2 * kEscapeLength - kJoinedLength);
  }

 private:
  static constexpr size_t kEscapeLength = 6;   // \uXXXX
  static constexpr size_t kJoinedLength = 10;  // \UXXXXXXXX
  // Headers are small; a huge one with many such scalars is not read
  // again and again.
  static constexpr size_t kMostBytesRead = 16 * 1024 * 1024;

  std::optional<unsigned> escaped_unit(size_t at) const {
    if (at + kEscapeLength > text_.size() || text_.compare(at, 2, "\\u") != 0) return std::nullopt;
    unsigned unit = 0;
    for (size_t i = at + 2; i < at + kEscapeLength; ++i) {
      auto digit = static_cast<unsigned char>(text_[i]);
      if (!std::isxdigit(digit)) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(std::isdigit(digit) ? digit - '0' : std::tolower(digit) - 'a' + 10);
    }
    return unit;
  }

  // The "\U" escape of the pair written at `at`, if one is.
  std::optional<std::string> pair_at(size_t at) const {
    auto high = escaped_unit(at), low = escaped_unit(at + kEscapeLength);
    if (!high || !low || *high < 0xD800 || *high > 0xDBFF || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
    unsigned code_point = 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
    char joined[kJoinedLength + 1];
    std::snprintf(joined, sizeof joined, "\\U%08X", code_point);
    return std::string(joined, kJoinedLength);
  }

  std::string text_;
  std::vector<size_t> shortened_at_;  // in `text_`, where each joined escape ends
  size_t reads_ = 0;
};

struct Parsed {
  YAML::Node mapping;
  Frontmatter values;
  std::optional<YAML::Node> favorite_key;  // the key node of is_favorite, when present
  std::optional<YAML::Node> favorite_value;
  ReadableText readable;

  // Where `node` begins in the source.
  size_t offset(const YAML::Node& node) const {
    return readable.source_offset(static_cast<size_t>(node.Mark().pos));
  }
};

// YAML's core-schema booleans only: yaml-cpp would also take yes/no/on/off,
// and a quoted "true" is a string.
std::optional<bool> core_boolean(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  if (node.Tag() != "?" && node.Tag() != "tag:yaml.org,2002:bool") return std::nullopt;
  const std::string& text = node.Scalar();
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

// Counts documents and nothing else.
class DocumentCounter : public YAML::EventHandler {
 public:
  int documents = 0;
  void OnDocumentStart(const YAML::Mark&) override { ++documents; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// The number of documents in `source`, counting no further than two.
// yaml-cpp's LoadAll never returns on a stray "," at document level (it
// keeps yielding empty documents), so documents are taken one at a time.
int count_documents(const std::string& source) {
  std::istringstream stream(source);
  YAML::Parser parser(stream);
  DocumentCounter counter;
  for (int i = 0; i < 2 && parser.HandleNextDocument(counter); ++i) {
  }
  return counter.documents;
}

std::expected<Parsed, Problem> parse(std::string_view source) {
  ReadableText readable(source);
  YAML::Node root;
  while (true) {
    try {
      int documents = count_documents(readable.text());
      if (documents == 0) return std::unexpected(Problem::NoDocument);
      if (documents > 1) return std::unexpected(Problem::NotYaml);
      root = YAML::Load(readable.text());
      break;
    } catch (const YAML::Exception& error) {
      if (!readable.join_pairs_at(error)) return std::unexpected(Problem::NotYaml);
    }
  }
  if (!root.IsMap()) return std::unexpected(Problem::NotMapping);

  Parsed parsed{root, {}, std::nullopt, std::nullopt, std::move(readable)};
  bool seen_title = false;
  for (const auto& pair : parsed.mapping) {
    const YAML::Node& key = pair.first;
    const YAML::Node& value = pair.second;
    if (!key.IsScalar()) continue;
    if (key.Scalar() == kTitleKey) {
      if (seen_title) return std::unexpected(Problem::UnreadableKeys);
      seen_title = true;
      if (value.IsNull()) continue;
      if (!value.IsScalar()) return std::unexpected(Problem::UnreadableKeys);
      parsed.values.title = with_escapes_as_utf8(value.Scalar());
    } else if (key.Scalar() == kFavoriteKey) {
      if (parsed.favorite_key) return std::unexpected(Problem::UnreadableKeys);
      parsed.favorite_key = key;
      parsed.favorite_value = value;
      if (value.IsNull()) continue;
      auto flag = core_boolean(value);
      if (!flag) return std::unexpected(Problem::UnreadableKeys);
      parsed.values.is_favorite = flag;
    }
  }
  return parsed;
}

std::string problem_text(Problem problem) {
  switch (problem) {
    case Problem::NotYaml: return "Cannot update the header: it is not valid YAML";
    case Problem::NotMapping: return "Cannot update the header: it is not a YAML mapping";
    default: return "Cannot update the header: its title or is_favorite cannot be read";
  }
}

const std::string kNotEditable = "Cannot update the header: its is_favorite entry cannot be edited in place";

struct Span {
  size_t begin;
  size_t end;
  bool needs_blank;  // an empty value: the new one follows the colon after a blank
};

bool ends_plain_scalar(std::string_view source, size_t at) {
  return at >= source.size() || std::string_view(" \t\r\n,]}#").find(source[at]) != std::string_view::npos;
}

// Where the value of the is_favorite entry is written in `source`.
std::optional<Span> favorite_value_span(std::string_view source, const Parsed& parsed) {
  const YAML::Node& value = *parsed.favorite_value;
  size_t at = parsed.offset(value);
  if (!value.IsNull()) {
    size_t begin = source.find(value.Scalar(), at);
    if (begin == std::string_view::npos) return std::nullopt;
    return Span{begin, begin + value.Scalar().size(), false};
  }
  for (std::string_view null_text : {"~", "null", "Null", "NULL"}) {
    if (source.substr(at).starts_with(null_text) && ends_plain_scalar(source, at + null_text.size()))
      return Span{at, at + null_text.size(), false};
  }
  // An empty value: yaml-cpp marks it at the next token, so find the colon
  // after the key instead.
  size_t key = parsed.offset(*parsed.favorite_key);
  size_t after_key;
  if (source.substr(key).starts_with(kFavoriteKey)) {
    after_key = key + kFavoriteKey.size();
  } else if (key < source.size() && (source[key] == '"' || source[key] == '\'') &&
             source.substr(key + 1).starts_with(kFavoriteKey) &&
             source.substr(key + 1 + kFavoriteKey.size()).starts_with(source[key])) {
    after_key = key + kFavoriteKey.size() + 2;
  } else {
    return std::nullopt;
  }
  size_t colon = source.find_first_not_of(" \t", after_key);
  if (colon == std::string_view::npos || source[colon] != ':') return std::nullopt;
  return Span{colon + 1, colon + 1, true};
}

constexpr int kDeepestComparedNesting = 64;

bool same_node(const YAML::Node& a, const YAML::Node& b, int depth) {
  if (depth > kDeepestComparedNesting || a.Type() != b.Type() || a.Tag() != b.Tag()) return false;
  switch (a.Type()) {
    case YAML::NodeType::Scalar:
      return a.Scalar() == b.Scalar();
    case YAML::NodeType::Sequence:
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (!same_node(a[i], b[i], depth + 1)) return false;
      return true;
    case YAML::NodeType::Map: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (!same_node(x->first, y->first, depth + 1) || !same_node(x->second, y->second, depth + 1)) return false;
      return true;
    }
    default:
      return true;
  }
}

// Whether the two mappings hold the same entries in the same order once
// the entries of `keys` are left out.
bool same_apart_from(const YAML::Node& before, const YAML::Node& after,
                     std::initializer_list<std::string_view> keys) {
  auto entries = [&](const YAML::Node& mapping) {
    std::vector<std::pair<YAML::Node, YAML::Node>> kept;
    for (const auto& pair : mapping)
      if (!(pair.first.IsScalar() && std::find(keys.begin(), keys.end(), pair.first.Scalar()) != keys.end()))
        kept.emplace_back(pair.first, pair.second);
    return kept;
  };
  auto old_entries = entries(before), new_entries = entries(after);
  if (old_entries.size() != new_entries.size()) return false;
  for (size_t i = 0; i < old_entries.size(); ++i)
    if (!same_node(old_entries[i].first, new_entries[i].first, 0) ||
        !same_node(old_entries[i].second, new_entries[i].second, 0))
      return false;
  return true;
}

// The index of each line's first byte in `source`.
std::vector<size_t> line_starts(std::string_view source) {
  std::vector<size_t> starts = {0};
  for (size_t at = source.find('\n'); at != std::string_view::npos; at = source.find('\n', at + 1))
    starts.push_back(at + 1);
  return starts;
}

bool is_blank_or_comment(std::string_view line) {
  size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#' || line[first] == '\n';
}

// `source` with the block-mapping entry `key` (its key line up to the next
// key, comments and blank lines after it kept) replaced by `line`, or
// without it when `line` is absent; a missing entry is added as the last
// line. Whether the result still holds everything else is checked later.
std::string with_entry_line(std::string_view source, const Parsed& parsed, std::string_view key,
                            const std::optional<std::string>& line) {
  std::vector<size_t> lines = line_starts(source);
  std::vector<size_t> key_lines;
  std::optional<size_t> found;
  for (const auto& pair : parsed.mapping) {
    if (pair.first.IsScalar() && pair.first.Scalar() == key) found = key_lines.size();
    key_lines.push_back(static_cast<size_t>(pair.first.Mark().line));
  }
  if (!found) {
    if (!line) return std::string(source);
    std::string indent(static_cast<size_t>(std::max(0, parsed.mapping.Mark().column)), ' ');
    return std::string(source) + (source.empty() ? "" : "\n") + indent + *line;
  }
  size_t first = key_lines[*found];
  size_t end = *found + 1 < key_lines.size() ? key_lines[*found + 1] : lines.size();
  auto line_text = [&](size_t i) {
    size_t stop = i + 1 < lines.size() ? lines[i + 1] : source.size();
    return source.substr(lines[i], stop - lines[i]);
  };
  while (end > first + 1 && is_blank_or_comment(line_text(end - 1))) --end;
  size_t from = lines[first];
  size_t to = end < lines.size() ? lines[end] : source.size();
  std::string edited(source.substr(0, from));
  std::string indent(static_cast<size_t>(std::max(0, parsed.mapping.Mark().column)), ' ');
  if (line) edited += indent + *line + (to < source.size() || source.ends_with('\n') ? "\n" : "");
  else if (to >= source.size() && edited.ends_with('\n')) edited.pop_back();
  edited += source.substr(to);
  return edited;
}

// Where the flow scalar that begins at `begin` ends: after its closing
// quote, or, plain, before the indicator or comment that ends it and the
// blanks in front of that.
size_t flow_scalar_end(std::string_view source, size_t begin) {
  if (begin >= source.size()) return begin;
  if (source[begin] == '"') {
    for (size_t at = begin + 1; at < source.size(); ++at) {
      if (source[at] == '\\') ++at;
      else if (source[at] == '"') return at + 1;
    }
    return source.size();
  }
  if (source[begin] == '\'') {
    for (size_t at = begin + 1; at < source.size(); ++at) {
      if (source[at] != '\'') continue;
      if (at + 1 < source.size() && source[at + 1] == '\'') ++at;
      else return at + 1;
    }
    return source.size();
  }
  size_t at = begin;
  for (; at < source.size(); ++at) {
    char c = source[at];
    if (c == ',' || c == ']' || c == '}') break;
    if (c == '#' && at > begin && std::string_view(" \t\n").find(source[at - 1]) != std::string_view::npos) break;
    if (c == ':' && (at + 1 >= source.size() || std::string_view(" \t\n,]}").find(source[at + 1]) != std::string_view::npos))
      break;
  }
  while (at > begin && std::string_view(" \t\n").find(source[at - 1]) != std::string_view::npos) --at;
  return at;
}

// `source`, a flow mapping, with the value of its `title` entry replaced by
// `title`, or the entry added before the closing brace; none when it holds
// an entry that cannot be edited so (no value, not a scalar).
std::optional<std::string> with_flow_title(std::string_view source, const Parsed& parsed, const std::string& title) {
  const std::string value = yaml_double_quoted(title);
  for (const auto& pair : parsed.mapping) {
    if (!pair.first.IsScalar() || pair.first.Scalar() != kTitleKey) continue;
    if (!pair.second.IsScalar()) return std::nullopt;
    size_t begin = parsed.offset(pair.second);
    size_t end = flow_scalar_end(source, begin);
    return std::string(source.substr(0, begin)) + value + std::string(source.substr(end));
  }
  size_t close = source.find_last_not_of(" \t\n");
  if (close == std::string_view::npos || source[close] != '}') return std::nullopt;
  return std::string(source.substr(0, close)) + (parsed.mapping.size() == 0 ? "" : ", ") + std::string(kTitleKey) +
         ": " + value + std::string(source.substr(close));
}

// The whole header written anew by the YAML writer: entries and their order
// kept, comments and quoting styles not.
std::string emitted_with(const YAML::Node& mapping, const Frontmatter& values) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  bool title_done = false, favorite_done = false;
  auto emit_title = [&] {
    if (values.title) out << YAML::Key << std::string(kTitleKey) << YAML::Value << YAML::DoubleQuoted << *values.title;
    title_done = true;
  };
  auto emit_favorite = [&] {
    if (values.is_favorite) out << YAML::Key << std::string(kFavoriteKey) << YAML::Value << *values.is_favorite;
    favorite_done = true;
  };
  if (mapping.IsMap()) {
    for (const auto& pair : mapping) {
      if (pair.first.IsScalar() && pair.first.Scalar() == kTitleKey) emit_title();
      else if (pair.first.IsScalar() && pair.first.Scalar() == kFavoriteKey) emit_favorite();
      else out << YAML::Key << pair.first << YAML::Value << pair.second;
    }
  }
  if (!title_done) emit_title();
  if (!favorite_done) emit_favorite();
  out << YAML::EndMap;
  return out.good() ? std::string(out.c_str()) : std::string();
}

}  // namespace

std::expected<Frontmatter, Problem> read_values(std::string_view source) {
  auto parsed = parse(source);
  if (!parsed) return std::unexpected(parsed.error());
  return parsed->values;
}

std::expected<std::string, std::string> with_favorite(std::string_view source, bool value) {
  const std::string entry = std::string(kFavoriteKey) + ": " + (value ? "true" : "false");
  auto parsed = parse(source);
  if (!parsed && parsed.error() != Problem::NoDocument) return std::unexpected(problem_text(parsed.error()));

  // Candidate edits, tried in order; the first that reads back right wins.
  std::vector<std::string> candidates;
  if (!parsed) {
    // Blank or comments only: the entry becomes the whole mapping.
    candidates.push_back(std::string(source) + (source.empty() ? "" : "\n") + entry);
  } else if (parsed->favorite_key) {
    if (auto span = favorite_value_span(source, *parsed))
      candidates.push_back(std::string(source.substr(0, span->begin)) + (span->needs_blank ? " " : "") +
                           (value ? "true" : "false") + std::string(source.substr(span->end)));
  } else if (parsed->mapping.Style() == YAML::EmitterStyle::Flow) {
    size_t close = source.find_last_not_of(" \t\n");
    if (close != std::string_view::npos && source[close] == '}')
      candidates.push_back(std::string(source.substr(0, close)) + (parsed->mapping.size() == 0 ? "" : ", ") + entry +
                           std::string(source.substr(close)));
  } else {
    // A new last key at the indentation of the first; when that would
    // change a block scalar at the end, a new first key instead.
    size_t first_key = parsed->offset(parsed->mapping);
    std::string indent(static_cast<size_t>(parsed->mapping.Mark().column), ' ');
    candidates.push_back(std::string(source) + "\n" + indent + entry);
    candidates.push_back(std::string(source.substr(0, first_key)) + entry + "\n" + indent +
                         std::string(source.substr(first_key)));
  }

  for (const std::string& edited : candidates) {
    auto check = parse(edited);
    if (check && check->values.is_favorite == value &&
        (parsed ? same_apart_from(parsed->mapping, check->mapping, {kFavoriteKey}) : check->mapping.size() == 1))
      return edited;
  }
  return std::unexpected(kNotEditable);
}

std::expected<std::string, std::string> with_values(std::string_view source, const Frontmatter& values) {
  auto parsed = parse(source);
  if (!parsed && parsed.error() != Problem::NoDocument) return std::unexpected(problem_text(parsed.error()));
  auto title_line =
      values.title ? std::optional(std::string(kTitleKey) + ": " + yaml_double_quoted(*values.title)) : std::nullopt;
  auto favorite_line = values.is_favorite
                           ? std::optional(std::string(kFavoriteKey) + ": " + (*values.is_favorite ? "true" : "false"))
                           : std::nullopt;

  // In place first, so comments and quoting stay; else written anew.
  std::vector<std::string> candidates;
  if (!parsed) {
    // Blank or comments only: the entries follow what is there.
    std::string edited(source);
    for (const auto& line : {title_line, favorite_line})
      if (line) edited += (edited.empty() ? "" : "\n") + *line;
    candidates.push_back(std::move(edited));
  } else {
    // An entry whose value stays is not touched, so its comment and quoting stay too.
    const bool flow = parsed->mapping.Style() == YAML::EmitterStyle::Flow;
    std::optional<std::string> edited;
    if (parsed->values.title == values.title) edited = std::string(source);
    else if (!flow) edited = with_entry_line(source, *parsed, kTitleKey, title_line);
    else if (values.title) edited = with_flow_title(source, *parsed, *values.title);
    std::expected<Parsed, Problem> reparsed = std::unexpected(Problem::NotYaml);
    if (edited) reparsed = parse(*edited);
    if (reparsed) {
      if (reparsed->values.is_favorite == values.is_favorite) {
        candidates.push_back(std::move(*edited));
      } else if (values.is_favorite) {
        if (auto with_flag = with_favorite(*edited, *values.is_favorite)) candidates.push_back(std::move(*with_flag));
      } else if (!flow) {
        candidates.push_back(with_entry_line(*edited, *reparsed, kFavoriteKey, std::nullopt));
      }
    }
  }
  YAML::Node before = parsed ? parsed->mapping : YAML::Node(YAML::NodeType::Map);
  candidates.push_back(emitted_with(before, values));

  for (const std::string& edited : candidates) {
    auto check = parse(edited);
    // Everything gone: only title or favourite were there, and neither stays.
    if (!check && check.error() == Problem::NoDocument && !title_line && !favorite_line &&
        same_apart_from(before, YAML::Node(YAML::NodeType::Map), {kTitleKey, kFavoriteKey}))
      return edited;
    if (check && check->values == values && same_apart_from(before, check->mapping, {kTitleKey, kFavoriteKey}))
      return edited;
  }
  return std::unexpected("Cannot update the header: its entries cannot be kept as they are");
}

}  // namespace qb::file_parser
