#include "file_parser/header_yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <sstream>
#include <vector>

namespace qb::header_yaml {
namespace {

constexpr std::string_view kTitleKey = "title";
constexpr std::string_view kFavoriteKey = "is_favorite";

struct Parsed {
  YAML::Node mapping;
  Frontmatter values;
  std::optional<YAML::Node> favorite_key;  // the key node of is_favorite, when present
  std::optional<YAML::Node> favorite_value;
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
  std::string text(source);
  YAML::Node root;
  try {
    int documents = count_documents(text);
    if (documents == 0) return std::unexpected(Problem::NoDocument);
    if (documents > 1) return std::unexpected(Problem::NotYaml);
    root = YAML::Load(text);
  } catch (const YAML::Exception&) {
    return std::unexpected(Problem::NotYaml);
  }
  if (!root.IsMap()) return std::unexpected(Problem::NotMapping);

  Parsed parsed{root, {}, std::nullopt, std::nullopt};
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
      parsed.values.title = value.Scalar();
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
  size_t at = static_cast<size_t>(value.Mark().pos);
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
  size_t key = static_cast<size_t>(parsed.favorite_key->Mark().pos);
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
// their is_favorite entries are left out.
bool same_apart_from_favorite(const YAML::Node& before, const YAML::Node& after) {
  auto entries = [](const YAML::Node& mapping) {
    std::vector<std::pair<YAML::Node, YAML::Node>> kept;
    for (const auto& pair : mapping)
      if (!(pair.first.IsScalar() && pair.first.Scalar() == kFavoriteKey)) kept.emplace_back(pair.first, pair.second);
    return kept;
  };
  auto old_entries = entries(before), new_entries = entries(after);
  if (old_entries.size() != new_entries.size() || after.size() != old_entries.size() + 1) return false;
  for (size_t i = 0; i < old_entries.size(); ++i)
    if (!same_node(old_entries[i].first, new_entries[i].first, 0) ||
        !same_node(old_entries[i].second, new_entries[i].second, 0))
      return false;
  return true;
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
    size_t first_key = static_cast<size_t>(parsed->mapping.Mark().pos);
    std::string indent(static_cast<size_t>(parsed->mapping.Mark().column), ' ');
    candidates.push_back(std::string(source) + "\n" + indent + entry);
    candidates.push_back(std::string(source.substr(0, first_key)) + entry + "\n" + indent +
                         std::string(source.substr(first_key)));
  }

  for (const std::string& edited : candidates) {
    auto check = parse(edited);
    if (check && check->values.is_favorite == value &&
        (parsed ? same_apart_from_favorite(parsed->mapping, check->mapping) : check->mapping.size() == 1))
      return edited;
  }
  return std::unexpected(kNotEditable);
}

}  // namespace qb::header_yaml
