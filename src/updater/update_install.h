// Installing a downloaded update: the archive (tar, gzip-compressed) holds
// the program as "bin/<name>", the full program's library folder under
// "lib/<name>/" and its resources under "share/<name>/". It is unpacked
// into a staging folder beside the installation, then swapped in by
// renames; a failure at any step leaves the installed program as it was.
// The running process keeps its old program; the new one runs after the next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb::updater {

// Where the program is installed: <prefix>/bin/<name>, the library it
// loads in <prefix>/lib/<name>, resources in <prefix>/share/<name>.
struct Installation {
  std::filesystem::path prefix;
  std::string name;

  std::filesystem::path program() const { return prefix / "bin" / name; }
  std::filesystem::path libraries() const { return prefix / "lib" / name; }
  std::filesystem::path resources() const { return prefix / "share" / name; }
};

// The running program's installation; fails when it does not sit in a "bin" folder.
common::Result<Installation> running_installation(std::string_view name);

// A fresh folder in the installation's prefix (so renames out of it stay on
// one file system); removed with everything in it when destroyed.
class UpdateStaging {
 public:
  static common::Result<UpdateStaging> create(const Installation& installation);
  UpdateStaging(UpdateStaging&& other) noexcept;
  UpdateStaging& operator=(UpdateStaging&&) = delete;
  ~UpdateStaging();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit UpdateStaging(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Unpacks `archive` inside `staging` and swaps the new library folder,
// resources and program in, the program last. An archive without a library
// folder is refused: its program could not start.
common::Status install_update_archive(const Installation& installation, const std::filesystem::path& archive,
                              const UpdateStaging& staging);

}  // namespace qb::updater
