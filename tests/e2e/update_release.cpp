// Makes a signed release for the update test, as the release tooling would:
//   update_release OUT-FOLDER VERSION PROGRAM LIBRARY
// writes OUT-FOLDER/quillbeacon.tar.gz (PROGRAM as bin/quillbeacon, LIBRARY
// as lib/quillbeacon/libquillbeacon.so and a resource folder), OUT-FOLDER/signature (base64 of its minisign signature)
// and OUT-FOLDER/public-key (base64 of the fresh key it was signed with).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "update_signing.h"

namespace {

// In one read: a character at a time, the sanitizer build takes many seconds
// for the full program's library.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: update_release OUT-FOLDER VERSION PROGRAM LIBRARY\n";
    return 2;
  }
  const std::string out = argv[1], version = argv[2], program = read_file(argv[3]), library = read_file(argv[4]);
  if (program.empty() || library.empty()) {
    std::cerr << "cannot read " << (program.empty() ? argv[3] : argv[4]) << "\n";
    return 1;
  }
  const qb::test::SigningKey key;
  const std::string archive = qb::test::tar_gz({
      {"bin/quillbeacon", program},
      {"lib/quillbeacon/", ""},
      {"lib/quillbeacon/libquillbeacon.so", library},
      {"share/quillbeacon/", ""},
      {"share/quillbeacon/CHANGELOG.md", "# Changelog\n\n## " + version + "\n\n- The release of the update test.\n"},
  });
  const bool written = write_file(out + "/quillbeacon.tar.gz", archive) &&
                       write_file(out + "/signature", key.sign(archive, version, "quillbeacon.tar.gz")) &&
                       write_file(out + "/public-key", key.public_key());
  if (!written) {
    std::cerr << "cannot write into " << out << "\n";
    return 1;
  }
  return 0;
}
