#include "file_parser/file_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/os_error.h"
#include "common/sha256.h"
#include "common/text.h"
#include "file_parser/header_yaml.h"

namespace qb {
namespace {

constexpr std::string_view kOpening = "---\n";
constexpr std::string_view kClosing = "\n---\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kReadContext = "Failed to read markdown file";
constexpr const char* kMetadataContext = "Failed to read file metadata";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting a failure.
  std::expected<void, std::string> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    return {};
  }

 private:
  int fd_;
};

std::expected<std::string, std::string> read_all(int fd) {
  std::string bytes;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// The file's text (symbolic links followed) with its descriptor still open,
// or the I/O error's text.
struct OpenText {
  std::unique_ptr<FileDescriptor> fd;
  std::string text;
};

std::expected<OpenText, std::string> read_text_file(const std::filesystem::path& path) {
  auto fd = std::make_unique<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd->get() < 0) return std::unexpected(os_error_text(errno));
  auto bytes = read_all(fd->get());
  if (!bytes) return std::unexpected(bytes.error());
  if (!is_valid_utf8(*bytes)) return std::unexpected(kNotUtf8);
  return OpenText{std::move(fd), std::move(*bytes)};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes `bytes` to `path` (created or truncated) and syncs them, so the
// rename that follows never exposes an empty file after a crash.
std::expected<void, std::string> write_synced(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return std::unexpected(os_error_text(errno));
  return fd.close();
}

// Leading U+FEFF characters dropped, then CR LF turned into LF.
std::string normalize(std::string_view raw) {
  while (raw.starts_with(kByteOrderMark)) raw.remove_prefix(kByteOrderMark.size());
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

struct HeaderLocation {
  std::string_view source;  // the YAML between the marker lines
  size_t body_offset;
};

std::optional<HeaderLocation> locate_header(std::string_view text) {
  if (!text.starts_with(kOpening)) return std::nullopt;
  size_t close = text.find(kClosing, kOpening.size());
  if (close == std::string_view::npos) return std::nullopt;
  return HeaderLocation{text.substr(kOpening.size(), close - kOpening.size()), close + kClosing.size()};
}

int64_t seconds_or_zero(const struct statx_timestamp& time) { return time.tv_sec < 0 ? 0 : time.tv_sec; }

}  // namespace

std::string ParseError::message() const {
  if (kind_ == Kind::EmptyFile) return "Skipped empty markdown file (no content)";
  return context_ + ": " + cause_;
}

FrontmatterSplit extract_frontmatter(std::string_view text) {
  auto header = locate_header(text);
  if (!header) return {};
  auto values = header_yaml::read_values(header->source);
  return {values ? std::optional(*values) : std::nullopt, header->body_offset};
}

std::string title_from_file_name(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return "Untitled";
  std::string stem = name.stem().native();
  return is_valid_utf8(stem) ? stem : "Untitled";
}

std::expected<Document, ParseError> parse_markdown_file(const std::filesystem::path& path) {
  auto file = read_text_file(path);
  if (!file) return std::unexpected(ParseError::read_failed(kReadContext, file.error()));
  std::string text = normalize(file->text);
  if (text.empty()) return std::unexpected(ParseError::empty_file());

  FrontmatterSplit split = extract_frontmatter(text);
  Document document;
  const std::optional<Frontmatter>& header = split.frontmatter;
  document.is_favorite = header && header->is_favorite.value_or(false);
  document.title = header && header->title ? *header->title : title_from_file_name(path);
  document.body = std::string(trim_unicode_whitespace(std::string_view(text).substr(split.body_offset)));
  document.content_hash = sha256_hex(text);

  struct statx info;
  if (::statx(file->fd->get(), "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &info) != 0)
    return std::unexpected(ParseError::read_failed(kMetadataContext, os_error_text(errno)));
  document.modified_at = (info.stx_mask & STATX_MTIME) ? seconds_or_zero(info.stx_mtime) : 0;
  document.created_at = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec >= 0 ? info.stx_btime.tv_sec
                                                                                   : document.modified_at;
  return document;
}

std::expected<void, HeaderUpdateError> update_frontmatter(const std::filesystem::path& path,
                                                          std::optional<bool> is_favorite) {
  auto file = read_text_file(path);
  if (!file) return std::unexpected(HeaderUpdateError(file.error()));
  std::string text = normalize(file->text);
  file->fd.reset();

  auto header = locate_header(text);
  std::optional<std::string> source = header ? std::optional(std::string(header->source)) : std::nullopt;
  if (is_favorite) {
    if (source) {
      auto edited = header_yaml::with_favorite(*source, *is_favorite);
      if (!edited) return std::unexpected(HeaderUpdateError(edited.error()));
      source = std::move(*edited);
    } else {
      source = std::string("is_favorite: ") + (*is_favorite ? "true" : "false");
    }
  }
  std::string_view body = trim_unicode_whitespace(std::string_view(text).substr(header ? header->body_offset : 0));

  std::string rewritten;
  if (source) {
    rewritten.append(kOpening).append(*source).append(kClosing).append("\n");
    // A CR before a line feed would be dropped by the next read, and could
    // even turn a header line such as "---\r" into its closing line.
    if (rewritten.find("\r\n") != std::string::npos)
      return std::unexpected(HeaderUpdateError("Cannot update the header: a line of it ends in a carriage return"));
  }
  rewritten.append(body);

  std::filesystem::path temporary = path;
  temporary.replace_extension("md.tmp");
  if (auto written = write_synced(temporary, rewritten); !written)
    return std::unexpected(HeaderUpdateError(written.error()));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return std::unexpected(HeaderUpdateError(os_error_text(errno)));
  return {};
}

}  // namespace qb
