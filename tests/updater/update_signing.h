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
  // Base64 of the minisign signature file of `bytes`.
  std::string sign(const std::string& bytes) const;

 private:
  unsigned char key_id_[8];
  unsigned char public_[32];
  unsigned char secret_[64];
};

std::string base64(const std::string& bytes);

// A gzip-compressed tar archive of the entries (path -> content); a path
// ending in "/" is a folder.
std::string tar_gz(const std::map<std::string, std::string>& entries);

}  // namespace qb::test
