// The change notifier on Linux: one inotify watch per folder of the tree.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "common/os_error.h"
#include "common/text.h"
#include "vault_manager/change_notifier.h"

namespace qb::vault_manager {
namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

// The root also reports its own removal or move.
constexpr uint32_t kRootEvents = kFolderEvents | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr int kRootCheckMs = 500;

bool is_hidden(const std::filesystem::path& name) { return common::lossy_path_text(name).starts_with("."); }

class InotifyNotifier final : public ChangeNotifier {
 public:
  InotifyNotifier(int inotify_fd, int wake_fd, std::filesystem::path root, ChangeCallback callback)
      : inotify_fd_(inotify_fd), wake_fd_(wake_fd), root_(std::move(root)), callback_(std::move(callback)) {}

  ~InotifyNotifier() override {
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    ::close(inotify_fd_);
    ::close(wake_fd_);
  }

  // Watches the root (following it when it is a link) and the tree below;
  // a missing root is waited for.
  std::expected<void, std::string> start() {
    std::vector<std::string> failures;
    bool there = watch_root(failures);
    if (!there && errno != ENOENT && errno != ENOTDIR) return std::unexpected(common::os_error_text(errno));
    reader_ = std::thread([this, there, failures = std::move(failures)] {
      if (!there) callback_(ChangeMessage{ChangeMessage::Kind::RootGone, {root_}, ""});
      report_failures(failures);
      run();
    });
    return {};
  }

 private:
  // Watches the root and its tree; false (errno set) when it is no folder.
  bool watch_root(std::vector<std::string>& failures) {
    root_watch_ = ::inotify_add_watch(inotify_fd_, root_.c_str(), kRootEvents);
    if (root_watch_ < 0) return false;
    struct stat info;
    if (::stat(root_.c_str(), &info) == 0) {
      root_device_ = info.st_dev;
      root_inode_ = info.st_ino;
    }
    folders_[root_watch_] = root_;
    watch_children(root_, nullptr, failures);
    return true;
  }

  void forget_everything() {
    for (const auto& [watch, folder] : folders_) ::inotify_rm_watch(inotify_fd_, watch);
    folders_.clear();
    root_watch_ = -1;
  }

  // Adds a watch for `folder` (not following a link) and for its tree; the
  // files met are added to `files` when it is given.
  void watch_tree(const std::filesystem::path& folder, std::vector<std::filesystem::path>* files,
                  std::vector<std::string>& failures) {
    int watch = ::inotify_add_watch(inotify_fd_, folder.c_str(), kFolderEvents | IN_DONT_FOLLOW);
    if (watch < 0) {
      // A folder that vanished again or is no folder after all is no loss.
      if (errno != ENOENT && errno != ENOTDIR)
        failures.push_back(common::lossy_path_text(folder) + ": " + common::os_error_text(errno));
      return;
    }
    folders_[watch] = folder;
    watch_children(folder, files, failures);
  }

  void watch_children(const std::filesystem::path& folder, std::vector<std::filesystem::path>* files,
                      std::vector<std::string>& failures) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code kind_error;
      auto status = it->symlink_status(kind_error);
      if (kind_error) continue;
      if (std::filesystem::is_directory(status)) {
        if (!is_hidden(it->path().filename())) watch_tree(it->path(), files, failures);
      } else if (files) {
        files->push_back(it->path());
      }
    }
    if (error && error != std::errc::no_such_file_or_directory)
      failures.push_back(common::lossy_path_text(folder) + ": " + common::os_error_text(error));
  }

  // Drops the watches of `folder` and of everything below it.
  void forget_tree(const std::filesystem::path& folder) {
    for (auto it = folders_.begin(); it != folders_.end();) {
      auto differ = std::mismatch(it->second.begin(), it->second.end(), folder.begin(), folder.end());
      if (differ.second == folder.end()) {
        ::inotify_rm_watch(inotify_fd_, it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void report_failures(const std::vector<std::string>& failures) {
    for (const std::string& failure : failures)
      callback_(ChangeMessage{ChangeMessage::Kind::Resync, {}, "a folder cannot be watched: " + failure});
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, kRootCheckMs);
      if (ready < 0) {
        if (errno == EINTR) continue;
        callback_(ChangeMessage{ChangeMessage::Kind::Error, {}, common::os_error_text(errno)});
        return;
      }
      if (fds[1].revents) return;
      if (std::chrono::steady_clock::now() - last_root_check_ >= std::chrono::milliseconds(kRootCheckMs)) check_root();
      if (ready == 0) continue;
      ssize_t length = ::read(inotify_fd_, buffer, sizeof buffer);
      if (length < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        callback_(ChangeMessage{ChangeMessage::Kind::Error, {}, common::os_error_text(errno)});
        return;
      }
      handle_events(std::string_view(buffer, static_cast<size_t>(length)));
    }
  }

  // Whether the root is still the folder being watched, or back again. A
  // removed root reports no event of its own while a file below it is still
  // open (the cache's connection), so its path is checked as well.
  void check_root() {
    last_root_check_ = std::chrono::steady_clock::now();
    if (root_watch_ >= 0) {
      struct stat info;
      if (::stat(root_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == root_device_ &&
          info.st_ino == root_inode_)
        return;
      forget_everything();
      callback_(ChangeMessage{ChangeMessage::Kind::RootGone, {root_}, ""});
      return;
    }
    std::vector<std::string> failures;
    if (!watch_root(failures)) return;
    callback_(ChangeMessage{ChangeMessage::Kind::RootBack, {root_}, ""});
    report_failures(failures);
  }

  void handle_events(std::string_view bytes) {
    std::vector<std::filesystem::path> changed;
    std::vector<ChangeMessage> others;
    std::vector<std::string> failures;
    while (bytes.size() >= sizeof(inotify_event)) {
      const auto& event = *reinterpret_cast<const inotify_event*>(bytes.data());
      bytes.remove_prefix(sizeof(inotify_event) + event.len);
      if (root_watch_ >= 0 && event.wd == root_watch_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
        // Whatever else was queued belongs to a tree that is gone.
        forget_everything();
        changed.clear();
        others.assign(1, ChangeMessage{ChangeMessage::Kind::RootGone, {root_}, ""});
        break;
      }
      if (event.mask & IN_Q_OVERFLOW) {
        if (root_watch_ >= 0) watch_children(root_, nullptr, failures);
        others.push_back({ChangeMessage::Kind::Resync, {}, "the change queue overflowed"});
        continue;
      }
      if (event.mask & IN_IGNORED) {
        folders_.erase(event.wd);
        continue;
      }
      auto folder = folders_.find(event.wd);
      if (folder == folders_.end() || event.len == 0) continue;
      std::filesystem::path path = folder->second / std::string(event.name);
      if (!(event.mask & IN_ISDIR)) {
        changed.push_back(std::move(path));
      } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (!is_hidden(path.filename())) watch_tree(path, &changed, failures);
      } else if (event.mask & (IN_MOVED_FROM | IN_DELETE)) {
        forget_tree(path);
        others.push_back({ChangeMessage::Kind::FolderGone, {std::move(path)}, ""});
      }
    }
    if (!changed.empty()) callback_(ChangeMessage{ChangeMessage::Kind::FilesChanged, std::move(changed), ""});
    for (ChangeMessage& message : others) callback_(std::move(message));
    report_failures(failures);
  }

  int inotify_fd_;
  int wake_fd_;
  std::filesystem::path root_;
  ChangeCallback callback_;
  std::unordered_map<int, std::filesystem::path> folders_;  // by watch; the reader's alone once started
  int root_watch_ = -1;                                     // -1 while the root is gone
  dev_t root_device_ = 0;                                   // the watched root folder's identity
  ino_t root_inode_ = 0;
  std::chrono::steady_clock::time_point last_root_check_;
  std::thread reader_;
};

}  // namespace

std::expected<std::unique_ptr<ChangeNotifier>, std::string> watch_folder_recursively(const std::filesystem::path& folder,
                                                                                      ChangeCallback callback) {
  int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return std::unexpected(common::os_error_text(errno));
  int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    int error = errno;
    ::close(inotify_fd);
    return std::unexpected(common::os_error_text(error));
  }
  auto notifier = std::make_unique<InotifyNotifier>(inotify_fd, wake_fd, folder, std::move(callback));
  if (auto started = notifier->start(); !started) return std::unexpected(started.error());
  return notifier;
}

}  // namespace qb::vault_manager
