/*
 * Passes each line to the replacement writer if one is set, otherwise to the process's own output
 * descriptors. The lock covers the choice and the replacement's call, but not the write to a real
 * stream.
 */
#include "common/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace qb::common {
namespace {

std::shared_mutex writer_mutex;
LineWriter& current_writer() {
  static LineWriter writer;
  return writer;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing diagnostic stream
    }
    // A write may take only part of the text; the rest goes in the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void write_line(Stream stream, std::string_view line) {
  {
    std::shared_lock lock(writer_mutex);
    if (const auto& writer = current_writer()) {
      // Called with the lock held, so a writer must not call `set_line_writer`.
      writer(stream, line);
      return;
    }
  }
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  write_all(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, text);
}

LineWriter set_line_writer(LineWriter writer) {
  std::unique_lock lock(writer_mutex);
  std::swap(current_writer(), writer);
  return writer;
}

}  // namespace qb::common
