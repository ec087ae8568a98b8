// What the release tooling does, for the updater's tests: an Ed25519 key
// pair in the minisign form, signatures of archives, and tar.gz archives.
#pragma once

#include <map>
#include <string>

namespace qb::test {

class SigningKey {
 public:
  SigningKey();  // a fresh key pair with a random key id
  // Base64 of the minisign public key file, the form the updater is given.
  std::string public_key() const;
  // Base64 of the minisign signature file of the archive `bytes` released
  // as `version` in a file named `file_name`: its trusted comment is
  // "quillbeacon <version> <file name>", as the updater requires.
  std::string sign(const std::string& bytes, const std::string& version, const std::string& file_name) const;
  // The same with any trusted comment.
  std::string sign_with_comment(const std::string& bytes, const std::string& trusted_comment) const;

 private:
  unsigned char key_id_[8];
  unsigned char public_[32];
  unsigned char secret_[64];
};

std::string base64(const std::string& bytes);

// `signature` (as `sign` gives it) with its trusted comment replaced and
// not signed again.
std::string with_trusted_comment(const std::string& signature, const std::string& trusted_comment);

// A gzip-compressed tar archive of the entries (path -> content); a path
// ending in "/" is a folder.
std::string tar_gz(const std::map<std::string, std::string>& entries);

}  // namespace qb::test
