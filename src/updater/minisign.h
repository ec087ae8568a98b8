// Ed25519 signatures in the minisign format, checked with libsodium.
//
// Keys and signatures travel as base64 of their minisign files: a public key
// is a comment line and a key line (base64 of "Ed", an 8-byte key id and the
// 32-byte key); a signature is an untrusted comment, the signature line
// (base64 of "ED", the key id and 64 bytes signing the BLAKE2b-512 hash of
// the file), a trusted comment and the global signature over the signature
// and the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

struct crypto_generichash_blake2b_state;

namespace qb::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

using FileHash = std::array<uint8_t, 64>;

common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file);
common::Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file);

// Ok only when `signature` was made by `key` over the file hashed to `hash`.
common::Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, const FileHash& hash);

// The BLAKE2b-512 hash of a file fed in pieces.
class FileHasher {
 public:
  FileHasher();
  ~FileHasher();
  void update(std::span<const uint8_t> bytes);
  FileHash finish();

 private:
  std::unique_ptr<crypto_generichash_blake2b_state> state_;
};

}  // namespace qb::updater
