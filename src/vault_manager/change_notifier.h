// A recursive change notifier for one folder: the platform's file-system
// change service behind one small interface (inotify on Linux; FSEvents
// would stand behind the same one on macOS).
//
// Messages arrive on the notifier's own thread through the callback given
// at creation. Destroying the notifier stops it: no callback runs after the
// destructor returns, and the callback itself is destroyed.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qb::vault_manager {

struct ChangeMessage {
  enum class Kind {
    FilesChanged,  // files were created, written, touched, moved or removed
    FolderGone,    // a folder moved away or was removed; `paths` holds it
    Resync,        // changes may have been lost (`text` says why): compare everything again
    RootGone,      // the watched folder itself is gone (removed, moved away or never there)
    RootBack,      // the watched folder is there again and watched anew: compare everything
    Error,         // the notifier failed (`text`); it goes on
  };
  Kind kind = Kind::FilesChanged;
  std::vector<std::filesystem::path> paths;  // absolute
  std::string text;
};

class ChangeNotifier {
 public:
  virtual ~ChangeNotifier() = default;
};

using ChangeCallback = std::function<void(ChangeMessage)>;

// Watches `folder` and every folder below it whose name does not begin with
// "." (new ones included; the files already inside a folder that appears
// are reported as changed). When the folder itself goes away, or is missing
// at the start, `RootGone` is reported (at the latest half a second later)
// and the folder is looked for twice a second until it is a folder again,
// then `RootBack`. Fails with the
// system's error text when the folder cannot be watched for another reason.
std::expected<std::unique_ptr<ChangeNotifier>, std::string> watch_folder_recursively(const std::filesystem::path& folder,
                                                                                      ChangeCallback callback);

}  // namespace qb::vault_manager
