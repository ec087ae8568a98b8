/*
 * Reads prompt files into checked text, splits off the header, and either builds a `Document` from
 * the parts or writes the text back with its favourite flag changed. The three functions that take
 * a path to read share `read_text_file`, which settles file type, size and encoding before the
 * text is used. Parsing and updating then call `normalize` before `locate_header`, because header
 * offsets count bytes of the normalised text. Failures travel as a `ReadProblem` until each public
 * function turns them into its own error type.
 */
#include "file_parser/file_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/text.h"
#include "file_parser/frontmatter.h"
#include "file_parser/header_yaml.h"
#include "file_parser/text_layout.h"

namespace qb::file_parser {
namespace {

constexpr const char* kReadContext = "Failed to read markdown file";
constexpr const char* kMetadataContext = "Failed to read file metadata";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kNotRegular = "Not a regular file";

constexpr const char* kTooLarge = "Skipped markdown file larger than 4 MiB";

// The size case has its own flag so that `parse_markdown_file` can report it as a separate error
// kind instead of a failed read.
struct ReadProblem {
  bool too_large = false;
  std::string cause;  // when not too large
};

// Everything `fd` holds, unless that is more than the prompt-file cap.
std::expected<std::string, ReadProblem> read_capped(int fd) {
  std::string bytes;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal may interrupt the call before any byte arrives; nothing is lost, so the same read
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(ReadProblem{false, common::os_error_text(errno)});
    if (n == 0) return bytes;
    // Counted before appending, so `bytes` never passes the cap even when the file grows after the
    // `fstat` size check. A file of exactly the cap is still accepted.
    if (bytes.size() + static_cast<size_t>(n) > kMaxPromptFileBytes) return std::unexpected(ReadProblem{true, ""});
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// The file's text (symbolic links followed) with its descriptor still open.
struct OpenText {
  // Kept open so that `parse_markdown_file` takes the times from the very file it read, even if
  // the path names another one by then.
  std::unique_ptr<common::Descriptor> fd;
  std::string text;
};

std::expected<OpenText, ReadProblem> read_text_file(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO named like a prompt cannot stall the reader;
  // only regular files are read at all.
  auto fd = std::make_unique<common::Descriptor>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd->get() < 0) return std::unexpected(ReadProblem{false, common::os_error_text(errno)});
  struct stat info;
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(ReadProblem{false, common::os_error_text(errno)});
  // Opening a directory for reading succeeds, so the error that reading it would give is supplied
  // here.
  if (S_ISDIR(info.st_mode)) return std::unexpected(ReadProblem{false, common::os_error_text(EISDIR)});
  if (!S_ISREG(info.st_mode)) return std::unexpected(ReadProblem{false, kNotRegular});
  if (static_cast<uint64_t>(info.st_size) > kMaxPromptFileBytes) return std::unexpected(ReadProblem{true, ""});
  auto bytes = read_capped(fd->get());
  if (!bytes) return std::unexpected(bytes.error());
  // Checked on the complete text, since one character may be split between two buffer reads.
  if (!common::is_valid_utf8(*bytes)) return std::unexpected(ReadProblem{false, kNotUtf8});
  return OpenText{std::move(fd), std::move(*bytes)};
}

std::string problem_text(const ReadProblem& problem) { return problem.too_large ? kTooLarge : problem.cause; }

int64_t seconds_or_zero(const struct statx_timestamp& time) { return time.tv_sec < 0 ? 0 : time.tv_sec; }

}  // namespace

std::string normalize(std::string_view raw) {
  while (raw.starts_with(kByteOrderMark)) raw.remove_prefix(kByteOrderMark.size());
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Only the CR directly before a line feed goes: "a\r\r\nb" becomes "a\r\nb", so the result can
    // still hold a CR LF, and a lone CR stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

std::optional<HeaderLocation> locate_header(std::string_view text) {
  if (!text.starts_with(kOpening)) return std::nullopt;
  // The closing needs a line feed of its own in front, so "---\n---\n" has no header. In "---\na:
  // 1\n---\nx" the closing is found at 8, which gives the source "a: 1" and the body offset 13.
  size_t close = text.find(kClosing, kOpening.size());
  if (close == std::string_view::npos) return std::nullopt;
  return HeaderLocation{text.substr(kOpening.size(), close - kOpening.size()), close + kClosing.size()};
}

std::string ParseError::message() const {
  if (kind_ == Kind::EmptyFile) return "Skipped empty markdown file (no content)";
  if (kind_ == Kind::TooLarge) return kTooLarge;
  return context_ + ": " + cause_;
}

FrontmatterSplit extract_frontmatter(std::string_view text) {
  auto header = locate_header(text);
  if (!header) return {};
  auto values = read_values(header->source);
  // Unreadable values still come with the offset past the header, so its text never ends up in the
  // body.
  return {values ? std::optional(*values) : std::nullopt, header->body_offset};
}

std::string title_from_file_name(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return "Untitled";
  // A leading dot starts no extension, so ".md" gives the title ".md".
  std::string stem = name.stem().native();
  return common::is_valid_utf8(stem) ? stem : "Untitled";
}

std::expected<std::string, std::string> read_prompt_text(const std::filesystem::path& path) {
  auto file = read_text_file(path);
  if (!file) return std::unexpected(problem_text(file.error()));
  return std::move(file->text);
}

std::expected<Document, ParseError> parse_markdown_file(const std::filesystem::path& path) {
  auto file = read_text_file(path);
  if (!file && file.error().too_large) return std::unexpected(ParseError::too_large());
  if (!file) return std::unexpected(ParseError::read_failed(kReadContext, file.error().cause));
  std::string text = normalize(file->text);
  // Tested after normalising, so a file of nothing but byte-order marks counts as empty, while one
  // holding only white space passes and gets an empty body.
  if (text.empty()) return std::unexpected(ParseError::empty_file());

  FrontmatterSplit split = extract_frontmatter(text);
  Document document;
  const std::optional<Frontmatter>& header = split.frontmatter;
  document.is_favorite = header && header->is_favorite.value_or(false);
  document.title = header && header->title ? *header->title : title_from_file_name(path);
  document.body = std::string(common::trim_unicode_whitespace(std::string_view(text).substr(split.body_offset)));
  // The hash covers the untrimmed text with its header, so it changes even when only outer blank
  // lines or a header comment do.
  document.content_hash = common::sha256_hex(text);

  struct statx info;
  // The empty path with `AT_EMPTY_PATH` makes `statx` describe the open descriptor itself.
  if (::statx(file->fd->get(), "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &info) != 0)
    return std::unexpected(ParseError::read_failed(kMetadataContext, common::os_error_text(errno)));
  document.modified_at = (info.stx_mask & STATX_MTIME) ? seconds_or_zero(info.stx_mtime) : 0;
  // Not every file system records a birth time, hence the mask test; one before the epoch also
  // falls back to the modification time.
  document.created_at = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec >= 0 ? info.stx_btime.tv_sec
                                                                                   : document.modified_at;
  return document;
}

std::expected<void, HeaderUpdateError> update_frontmatter(const std::filesystem::path& path,
                                                          std::optional<bool> is_favorite) {
  auto file = read_text_file(path);
  if (!file) return std::unexpected(HeaderUpdateError(problem_text(file.error())));
  std::string text = normalize(file->text);
  file->fd.reset();

  auto header = locate_header(text);
  std::optional<std::string> source = header ? std::optional(std::string(header->source)) : std::nullopt;
  // Without a flag an existing header keeps its text, yet the file is still written back in
  // normalised form, so its CR LF line ends become LF.
  if (is_favorite) {
    if (source) {
      auto edited = with_favorite(*source, *is_favorite);
      if (!edited) return std::unexpected(HeaderUpdateError(edited.error()));
      source = std::move(*edited);
    } else {
      source = std::string("is_favorite: ") + (*is_favorite ? "true" : "false");
    }
  }
  if (!source) return {};  // no header before and none now: nothing changes

  // For a file "Hello" without a header, setting the flag gives "---\nis_favorite:
  // true\n---\n\nHello"; the extra line feed is added only when the header is new.
  std::string rewritten = std::string(kOpening) + *source + std::string(kClosing);
  // A CR before a line feed would be dropped by the next read, and could
  // even turn a header line such as "---\r" into its closing line.
  if (rewritten.find("\r\n") != std::string::npos)
    return std::unexpected(HeaderUpdateError("Cannot update the header: a line of it ends in a carriage return"));
  // The body stays byte for byte: trimming it would turn an indented code
  // block into a paragraph and drop hard line breaks.
  if (header) rewritten.append(text, header->body_offset);
  else rewritten.append("\n").append(text);

  if (auto written = common::replace_file(path, rewritten); !written)
    return std::unexpected(HeaderUpdateError(written.error()));
  return {};
}

}  // namespace qb::file_parser
