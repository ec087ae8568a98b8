// Diagnostic lines on standard error and standard output.
//
// Every line leaves in a single write, so lines from several threads never
// interleave. Tests replace the writer to read what the program would print.
#pragma once

#include <functional>
#include <string_view>

namespace qb::common {

enum class Stream { Out, Err };

// Writes `line` and a newline to the stream as one write.
void write_line(Stream stream, std::string_view line);

// Shorthand for the common case: a line on standard error.
inline void log_error_line(std::string_view line) { write_line(Stream::Err, line); }

using LineWriter = std::function<void(Stream, std::string_view)>;

// Replaces where lines go; an empty writer restores the real streams.
// Returns the writer that was in place.
LineWriter set_line_writer(LineWriter writer);

}  // namespace qb::common
