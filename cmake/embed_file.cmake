# Writes a C++ source that holds the bytes of a file, reachable as
# `std::span<const uint8_t> NAMESPACE::FUNCTION()`.
# cmake -DINPUT=<file> -DOUTPUT=<source> -DNAMESPACE=<namespace> -DFUNCTION=<name> -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${name}; do not edit.
#include <cstdint>
#include <span>

namespace ${NAMESPACE} {

std::span<const uint8_t> ${FUNCTION}() {
  static const uint8_t bytes[] = {${bytes}};
  return bytes;
}

}  // namespace ${NAMESPACE}
")
