// Saving an edited prompt over its file, changing no more than the edit did.
#include "common/sha256.h"
#include "common/text.h"
#include "file_parser/file_parser.h"
#include "file_parser/header_yaml.h"
#include "file_parser/text_layout.h"

namespace qb::file_parser {
namespace {

// A normalised text split as the editor sees it.
struct Layout {
  std::optional<HeaderLocation> header;
  Frontmatter values;      // none when the header yields none
  std::string_view after;  // everything after the header
  std::string_view body;   // `after` without the blank line that separates it from a header
};

Layout layout_of(std::string_view text) {
  Layout layout;
  layout.header = locate_header(text);
  if (!layout.header) {
    layout.after = layout.body = text;
    return layout;
  }
  layout.values = read_values(layout.header->source).value_or(Frontmatter{});
  layout.after = text.substr(layout.header->body_offset);
  layout.body = layout.after.starts_with('\n') ? layout.after.substr(1) : layout.after;
  return layout;
}

// What a header means to the launcher: its title, else the file name's, and the flag.
struct Meaning {
  std::string title;
  bool is_favorite;
  bool operator==(const Meaning&) const = default;
};

Meaning meaning_of(const Frontmatter& values, std::string_view name_title) {
  return {values.title ? *values.title : std::string(name_title), values.is_favorite.value_or(false)};
}

size_t byte_order_mark_length(std::string_view raw) {
  size_t length = 0;
  while (raw.substr(length).starts_with(kByteOrderMark)) length += kByteOrderMark.size();
  return length;
}

// Where `offset` of the normalised text lies in `raw`, a text without its
// byte-order mark: each CR LF counts as the LF it became.
size_t raw_offset(std::string_view raw, size_t offset) {
  size_t at = 0;
  for (size_t seen = 0; seen < offset && at < raw.size(); ++at) {
    if (raw[at] == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') continue;
    ++seen;
  }
  return at;
}

bool uses_crlf(std::string_view raw) {
  size_t line_end = raw.find('\n');
  return line_end != std::string_view::npos && line_end > 0 && raw[line_end - 1] == '\r';
}

// New text in the file's own line ends.
std::string styled(std::string_view text, bool crlf) {
  if (!crlf) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool reads_back_as(std::string_view saved, const Meaning& meaning, std::string_view body, std::string_view name_title) {
  std::string text = normalize(saved);
  Layout layout = layout_of(text);
  return meaning_of(layout.values, name_title) == meaning && layout.body == body;
}

std::string header_text(std::string_view source) {
  return std::string(kOpening) + std::string(source) + std::string(kClosing);
}

}  // namespace

EditablePrompt editable_prompt(std::string_view raw, std::string_view name_title) {
  std::string text = normalize(raw);
  Layout layout = layout_of(text);
  Meaning meaning = meaning_of(layout.values, name_title);
  return {std::move(meaning.title), std::string(layout.body), meaning.is_favorite, common::sha256_hex(text)};
}

std::expected<std::optional<std::string>, std::string> merge_edited_text(std::string_view current,
                                                                         std::string_view edited,
                                                                         std::string_view name_title) {
  const std::string text = normalize(current), edited_text = normalize(edited);
  const Layout now = layout_of(text), wanted = layout_of(edited_text);
  const Meaning was = meaning_of(now.values, name_title), will = meaning_of(wanted.values, name_title);
  const bool title_changed = was.title != will.title, favorite_changed = was.is_favorite != will.is_favorite;
  const bool body_changed = now.body != wanted.body;
  if (!title_changed && !favorite_changed && !body_changed) return std::nullopt;

  const size_t mark = byte_order_mark_length(current);
  const std::string_view raw = current.substr(mark);
  const bool crlf = uses_crlf(raw);
  const size_t body_start = now.header ? now.header->body_offset : 0;

  // The header: byte for byte unless the title or the flag changed.
  std::string source;
  bool has_header = now.header.has_value();
  std::string saved(current.substr(0, mark));
  if (!title_changed && !favorite_changed) {
    if (now.header) source = now.header->source;
    saved += raw.substr(0, raw_offset(raw, body_start));
  } else {
    Frontmatter target{title_changed ? wanted.values.title : now.values.title,
                       favorite_changed ? wanted.values.is_favorite : now.values.is_favorite};
    auto edited_source = with_values(now.header ? now.header->source : std::string_view(), target);
    if (!edited_source) return std::unexpected(edited_source.error());
    source = std::move(*edited_source);
    // Nothing left to keep: no empty header in front of the body.
    has_header = !common::trim_unicode_whitespace(source).empty();
    if (has_header) saved += styled(header_text(source), crlf);
  }

  // The body: as written unless it changed.
  if (body_changed) {
    saved += styled(has_header ? wanted.after : wanted.body, crlf);
  } else if (has_header && !now.header) {
    saved += styled("\n", crlf) + std::string(raw);
  } else {
    size_t from = has_header ? body_start : body_start + (now.after.size() - now.body.size());
    saved += raw.substr(raw_offset(raw, from));
  }
  if (reads_back_as(saved, will, wanted.body, name_title)) return saved;

  // Without a header the body's own first lines can read as one: write an
  // explicit header in front of it.
  std::string explicit_header = std::string(current.substr(0, mark)) + styled(header_text(source) + "\n", crlf) +
                                styled(wanted.body, crlf);
  if (reads_back_as(explicit_header, will, wanted.body, name_title)) return explicit_header;
  return std::unexpected("Cannot save the edit: the file would not read back as it was edited");
}

}  // namespace qb::file_parser
