// Prompt files: Markdown text with an optional YAML header.
//
// This module is the one reader of the prompt-file format and the one writer
// of its header. A prompt file is UTF-8 text. Before anything else it is
// normalised: every U+FEFF at its very start is dropped, then each CR LF
// becomes LF. Offsets and the content hash refer to the normalised text.
//
// The header is present when the text begins with "---\n" and a later line
// is exactly "---" followed by a line feed; the body starts after that line.
// Only two header keys mean something: `title` (any scalar, taken as text)
// and `is_favorite` (a YAML boolean). A header that is not valid YAML, not a
// mapping, gives a non-scalar title or a non-boolean favourite, or repeats
// either key yields no values at all, but still counts as present.
//
// All functions are free of shared state and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/prompt_size.h"
#include "file_parser/frontmatter.h"

namespace qb::file_parser {

struct FrontmatterSplit {
  // Absent when there is no header or the header yields no values.
  std::optional<Frontmatter> frontmatter;
  // Byte index where the body begins: 0 without a header, else just past
  // the closing "\n---\n".
  size_t body_offset = 0;
};

// Splits `text` as it is given (no normalisation) into header values and
// body offset.
FrontmatterSplit extract_frontmatter(std::string_view text);

// One parsed prompt file.
struct Document {
  std::string title;
  std::string body;          // never begins or ends with Unicode white space
  std::string content_hash;  // SHA-256 of the whole normalised text, lower-case hex
  int64_t created_at = 0;    // birth time, else the modification time (Unix seconds)
  int64_t modified_at = 0;   // Unix seconds; 0 when unknown or before the epoch
  int32_t usage_count = 0;   // always 0: usage lives in the search cache
  bool is_favorite = false;

  bool operator==(const Document&) const = default;
};

// The largest prompt file that is read; a larger one is skipped.
using common::kMaxPromptFileBytes;

class ParseError {
 public:
  enum class Kind { EmptyFile, TooLarge, ReadFailed };

  static ParseError empty_file() { return ParseError(Kind::EmptyFile, "", ""); }
  static ParseError too_large() { return ParseError(Kind::TooLarge, "", ""); }
  // `context` is "Failed to read markdown file" or "Failed to read file metadata".
  static ParseError read_failed(std::string context, std::string cause) {
    return ParseError(Kind::ReadFailed, std::move(context), std::move(cause));
  }

  Kind kind() const { return kind_; }
  // "Skipped empty markdown file (no content)", "Skipped markdown file larger
  // than 4 MiB", or the context, ": " and the cause.
  std::string message() const;

 private:
  ParseError(Kind kind, std::string context, std::string cause)
      : kind_(kind), context_(std::move(context)), cause_(std::move(cause)) {}
  Kind kind_;
  std::string context_;
  std::string cause_;
};

// Reads the prompt file at `path` (symbolic links followed). Without a header
// title, the title is the file name without its last extension. Only a
// regular file is read (a FIFO or a device fails at once, never blocks) and
// only up to `kMaxPromptFileBytes`.
std::expected<Document, ParseError> parse_markdown_file(const std::filesystem::path& path);

// The raw text of the prompt file at `path`, read by the rules of
// `parse_markdown_file` (regular files only, never blocking, at most
// `kMaxPromptFileBytes`, UTF-8), or the failure's text.
std::expected<std::string, std::string> read_prompt_text(const std::filesystem::path& path);

// The title a file gets from its name: the name without its last extension
// ("meeting.notes.md" gives "meeting.notes"), or "Untitled" when the path has
// no file name or the name is not valid UTF-8.
std::string title_from_file_name(const std::filesystem::path& path);

// Sets (or, with no value, keeps) `is_favorite` in the header of the file at
// `path`. Everything else the header holds stays as written, in its order; a
// file without a header gets one, followed by a blank line. The body after
// the header is written exactly as it was (the text normalised, never
// trimmed). The file is replaced in one step (`replace_file`).
//
// A header that yields no values is never rewritten: the call fails with
// "Cannot update the header: ..." and the file keeps its content. I/O
// failures carry the failure's own text.
class HeaderUpdateError {
 public:
  explicit HeaderUpdateError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }

 private:
  std::string text_;
};

std::expected<void, HeaderUpdateError> update_frontmatter(const std::filesystem::path& path,
                                                          std::optional<bool> is_favorite);

// A prompt file as the editor shows it: the title and favourite flag the
// file yields, the body exactly as written after the header (line ends
// normalised, nothing trimmed; the one blank line that separates it from a
// header is not part of it), and the content hash of the whole text, which
// names the version the editor loaded.
struct EditablePrompt {
  std::string title;
  std::string body;
  bool is_favorite = false;
  std::string content_hash;
  bool operator==(const EditablePrompt&) const = default;
};

// `raw` is the file's text; `name_title` the title its file name gives
// (`title_from_file_name`), used when the header has none.
EditablePrompt editable_prompt(std::string_view raw, std::string_view name_title);

// The file text to save when the editor replaces `current` (the file's raw
// text) with `edited` (a whole prompt text, its header giving `title` and
// `is_favorite`), or none when the edit changes neither the title, the
// favourite flag nor the body, so the file stays untouched.
//
// Only what changed is rewritten: an unchanged header stays byte for byte
// (comments, quoting, other keys), a changed one has only its `title` or
// `is_favorite` entry edited (set, or removed when the edit has none), and a
// file without a header gets one only when the title or the flag changed.
// An unchanged body stays as written; a changed one is the edited text
// after its header. A byte-order mark and CR LF line ends stay, and new
// text takes the file's line ends. A current header that yields no values
// is never rewritten: "Cannot update the header: ...".
std::expected<std::optional<std::string>, std::string> merge_edited_text(std::string_view current,
                                                                         std::string_view edited,
                                                                         std::string_view name_title);

}  // namespace qb::file_parser
