/*
 * Builds key files, signature files and archives in memory, as the updater would receive them. A
 * signature file carries two signatures: one over the hash of the archive, and a global one over
 * the first signature and the trusted comment. Tests combine these pieces, sound or altered, to
 * drive each of the updater's checks.
 */
#include "update_signing.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <vector>

namespace qb::test {

std::string base64(const std::string& bytes) {
  // The length includes a terminating NUL: 3 bytes need 5 characters here, and 4 remain after the
  // resize.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

namespace {

std::string bytes_of(const unsigned char* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace

SigningKey::SigningKey() {
  // A repeated call returns 1, not an error, so one test can make several keys.
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(public_, secret_);
  randombytes_buf(key_id_, sizeof(key_id_));
}

std::string SigningKey::public_key() const {
  // The key line encodes 2 + 8 + 32 = 42 bytes; the key id lets a reader tell a wrong key from a
  // wrong signature.
  const std::string key_line = base64("Ed" + bytes_of(key_id_, 8) + bytes_of(public_, 32));
  return base64("untrusted comment: minisign public key\n" + key_line + "\n");
}

std::string SigningKey::sign(const std::string& bytes, const std::string& version,
                             const std::string& file_name) const {
  return sign_with_comment(bytes, "quillbeacon " + version + " " + file_name);
}

std::string SigningKey::sign_with_comment(const std::string& bytes, const std::string& trusted) const {
  unsigned char hash[64];
  // The 64-byte BLAKE2b hash is signed in place of the archive itself, which the "ED" tag below
  // marks.
  crypto_generichash(hash, sizeof(hash), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  unsigned char signature[64];
  crypto_sign_detached(signature, nullptr, hash, sizeof(hash), secret_);
  // Binds the comment to this very signature, so neither can be exchanged without breaking the
  // global signature.
  const std::string signed_comment = bytes_of(signature, 64) + trusted;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), secret_);
  return base64("untrusted comment: signature from minisign secret key\n" +
                base64("ED" + bytes_of(key_id_, 8) + bytes_of(signature, 64)) + "\ntrusted comment: " + trusted +
                "\n" + base64(bytes_of(global, 64)) + "\n");
}

std::string with_trusted_comment(const std::string& signature, const std::string& trusted_comment) {
  std::string file(signature.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), signature.data(), signature.size(),
                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  file.resize(length);
  // The leading line break keeps the search from matching "untrusted comment: "; 18 is the length
  // of the text searched for.
  const size_t start = file.find("\ntrusted comment: ") + 18;
  return base64(file.replace(start, file.find('\n', start) - start, trusted_comment));
}

std::string tar_gz(const std::map<std::string, std::string>& entries) {
  // libarchive cannot grow this buffer, so it is sized up front for the contents plus headers,
  // padding and end blocks.
  std::vector<char> buffer(1024 * 1024 + entries.size() * 4096);
  for (const auto& [path, content] : entries) buffer.resize(buffer.size() + content.size());
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& [path, content] : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    const bool folder = path.ends_with('/');
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(content.size()));
    archive_write_header(writer, entry);
    if (!folder) archive_write_data(writer, content.data(), content.size());
    archive_entry_free(entry);
  }
  // Closing writes out the end of the archive and the gzip trailer, so `used` is final only after
  // this.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

}  // namespace qb::test
