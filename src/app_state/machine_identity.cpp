/*
 * Derives a repeatable UUID from the machine id file: read, trim, decode to 16 bytes, hash under a
 * fixed key, cut and format. The same file contents give the same id each time, and a failing step
 * ends in an error text.
 */
#include "app_state/machine_identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/text.h"

namespace qb::app_state {
namespace {

// Used as the HMAC key, so a change here gives a different id for the same machine.
constexpr std::string_view kApplicationKey = "com.korvane.quillbeacon";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<std::array<uint8_t, 16>, std::string> decode_machine_id(std::string_view text) {
  std::array<uint8_t, 16> bytes{};
  // Checked first, because the loop below indexes 32 characters without further tests.
  if (text.size() != 32) return std::unexpected("the machine id is not 32 hexadecimal digits");
  for (size_t i = 0; i < bytes.size(); ++i) {
    int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::unexpected("the machine id is not 32 hexadecimal digits");
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::string uuid_text(std::array<uint8_t, 16> bytes) {
  // Six bits are overwritten in all: 0xAB in byte 6 becomes 0x4B, and 0xF3 in byte 8 becomes 0xB3.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Gives the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> MachineIdFile::stable_id() const {
  std::ifstream in(path_, std::ios::binary);
  std::string contents(std::istreambuf_iterator<char>(in), {});
  if (!in.is_open() || in.bad()) return std::unexpected("cannot read " + common::lossy_path_text(path_));
  // A trailing newline would otherwise make the text 33 characters long and fail the length test.
  auto machine_id = decode_machine_id(common::trim_unicode_whitespace(contents));
  if (!machine_id) return std::unexpected(machine_id.error());

  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), kApplicationKey.data(), static_cast<int>(kApplicationKey.size()), machine_id->data(),
            machine_id->size(), digest.data(), &length))
    return std::unexpected("HMAC-SHA256 failed");
  // The digest has 32 bytes; a UUID has room for the first 16.
  std::array<uint8_t, 16> first{};
  std::copy_n(digest.begin(), first.size(), first.begin());
  return uuid_text(first);
}

}  // namespace qb::app_state
