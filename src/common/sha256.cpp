/*
 * Hashes the bytes in one call and spells each digest byte as two lower-case hex digits, high half
 * first, so 0x0F gives "0f" and the 32-byte digest a 64-character text; a failed digest throws
 * instead of returning a partial text.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace qb::common {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // One-shot EVP digest; failing here means libcrypto itself is broken.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace qb::common
