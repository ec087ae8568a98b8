/*
 * Decodes base64-wrapped minisign key and signature files and checks a file's BLAKE2b hash against
 * them with Ed25519. A caller parses both, feeds the file to the hasher in pieces, and passes the
 * finished hash to the verification. The parsers undo two layers of base64, one around the whole
 * file and one on its data lines, and check each decoded length before copying fields out at fixed
 * offsets. Parsing proves nothing about who signed; only the verification does.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace qb::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

common::Result<std::vector<uint8_t>> from_base64(std::string_view text) {
  // Four characters give three bytes, and the extra three cover an incomplete last group: 56
  // characters hold 42 bytes and get room for 45.
  std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  // With no characters to ignore and no end pointer, a stray line end or anything after the data
  // makes decoding fail.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected("not valid base64");
  bytes.resize(length);
  return bytes;
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The returned views point into `decoded`, so the caller must keep it alive and unchanged while
// using them.
common::Result<std::vector<std::string_view>> file_lines(std::string_view base64_file, std::string& decoded) {
  auto bytes = from_base64(base64_file);
  if (!bytes) return std::unexpected(bytes.error());
  decoded.assign(bytes->begin(), bytes->end());
  return lines_of(decoded);
}

// Checks no bounds itself: callers first make sure that `from` holds offset + N bytes.
template <size_t N>
void copy_into(std::array<uint8_t, N>& to, const std::vector<uint8_t>& from, size_t offset) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

}  // namespace

common::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file) {
  std::string decoded;
  auto lines = file_lines(base64_key_file, decoded);
  if (!lines) return std::unexpected("The update public key is malformed: " + lines.error());
  if (lines->size() < 2 || !(*lines)[0].starts_with("untrusted comment: "))
    return std::unexpected("The update public key is malformed: it is not a minisign public key");
  auto key = from_base64((*lines)[1]);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd')
    return std::unexpected("The update public key is malformed: it is not an Ed25519 key");
  MinisignPublicKey parsed;
  copy_into(parsed.key_id, *key, 2);
  copy_into(parsed.key, *key, 10);
  return parsed;
}

common::Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file) {
  const auto malformed = [](const std::string& why) {
    return std::unexpected("The update signature is malformed: " + why);
  };
  std::string decoded;
  auto lines = file_lines(base64_signature_file, decoded);
  if (!lines) return malformed(lines.error());
  if (lines->size() < 4 || !(*lines)[0].starts_with("untrusted comment: ") ||
      !(*lines)[2].starts_with(kTrustedPrefix))
    return malformed("it is not a minisign signature");
  auto signature = from_base64((*lines)[1]);
  // Here 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!signature || signature->size() != 74) return malformed("the signature line is not 74 bytes of base64");
  if ((*signature)[0] != 'E' || (*signature)[1] != 'D')
    return malformed("only signatures of the file's BLAKE2b hash (\"ED\") are accepted");
  auto global = from_base64((*lines)[3]);
  if (!global || global->size() != 64) return malformed("the global signature is not 64 bytes of base64");
  MinisignSignature parsed;
  copy_into(parsed.key_id, *signature, 2);
  copy_into(parsed.signature, *signature, 10);
  // The prefix is dropped because the global signature covers only the text after it.
  parsed.trusted_comment = std::string((*lines)[2].substr(kTrustedPrefix.size()));
  copy_into(parsed.global_signature, *global, 0);
  return parsed;
}

common::Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, const FileHash& hash) {
  // A repeated start returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return std::unexpected("The signature cannot be checked: libsodium did not start");
  if (key.key_id != signature.key_id) return std::unexpected("The update is signed with another key");
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return std::unexpected("The update does not match its signature");
  // The global signature covers the 64 signature bytes followed directly by the comment, so this
  // order must stay.
  std::vector<uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected("The update signature's trusted comment does not match its signature");
  return {};
}

FileHasher::FileHasher() : state_(std::make_unique<crypto_generichash_blake2b_state>()) {
  // No key is used, and the output length set here must equal the one `finish` asks for.
  crypto_generichash_blake2b_init(state_.get(), nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
}

FileHasher::~FileHasher() = default;

void FileHasher::update(std::span<const uint8_t> bytes) {
  crypto_generichash_blake2b_update(state_.get(), bytes.data(), bytes.size());
}

// Finishing ends the hash state, so each file needs a hasher of its own.
FileHash FileHasher::finish() {
  FileHash hash;
  crypto_generichash_blake2b_final(state_.get(), hash.data(), hash.size());
  return hash;
}

}  // namespace qb::updater
