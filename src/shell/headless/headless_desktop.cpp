/*
 * Stands in for the desktop with plain memory: calls are logged by name in the shared state, which
 * may answer with an injected failure, and those that succeed read or change the state's fields.
 * The status check takes the state's mutex itself and that mutex is not recursive, so methods here
 * call it first and lock only afterwards. Answers that a real desktop would give later are posted
 * to the main thread, with their values fixed at the time of the call. Handlers are only stored
 * here; other code on the same state has to run them.
 */
#include "shell/headless/headless_internal.h"

namespace qb::shell::headless {
namespace {

class HeadlessMonitors : public Monitors {
 public:
  explicit HeadlessMonitors(HeadlessShell::State& state) : state_(state) {}
  common::Result<geometry::PhysicalPosition> cursor_position() override {
    // An injected failure is looked up by this exact operation name, without the detail. With a
    // count of 2, two calls fail and the third returns the cursor; a negative count fails for
    // good.
    if (auto status = state_.check("monitors.cursor_position"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.cursor;
  }
  common::Result<std::optional<geometry::Monitor>> monitor_from_point(geometry::PhysicalPosition point) override {
    if (auto status = state_.check("monitors.monitor_from_point"); !status) return std::unexpected(status.error());
    // No lock here: monitor_at takes the mutex itself, and holding it already would deadlock.
    return state_.monitor_at(point);
  }
  common::Result<std::vector<geometry::Monitor>> available_monitors() override {
    if (auto status = state_.check("monitors.available_monitors"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.monitors;
  }
  common::Result<std::optional<geometry::Monitor>> primary_monitor() override {
    if (auto status = state_.check("monitors.primary_monitor"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    // Having no monitors is a successful answer with nothing in it, unlike an injected failure,
    // which is an error. Otherwise the first monitor in the list counts as the primary one.
    if (state_.monitors.empty()) return std::optional<geometry::Monitor>();
    return std::optional<geometry::Monitor>(state_.monitors.front());
  }

 private:
  HeadlessShell::State& state_;
};

class HeadlessActivation : public Activation {
 public:
  explicit HeadlessActivation(HeadlessShell::State& state) : state_(state) {}
  common::Status set_accessory_policy() override { return state_.check("activation.set_accessory_policy"); }
  common::Status set_dock_visible(bool visible) override {
    // The detail follows the name in the log, as in "activation.set_dock_visible true".
    return state_.check("activation.set_dock_visible", visible ? "true" : "false");
  }
  // As a window manager does: the launcher in front is no frontmost
  // application, an activated one is.
  common::Status activate_self() override {
    auto status = state_.check("activation.activate_self");
    std::lock_guard lock(state_.mutex);
    if (status) state_.frontmost.reset();
    return status;
  }
  common::Result<std::optional<FrontmostApp>> frontmost_app() override {
    if (auto status = state_.check("activation.frontmost_app"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.frontmost;
  }
  common::Status activate(const FrontmostApp& app) override {
    auto status = state_.check("activation.activate", std::to_string(app.window_id));
    if (status) {
      std::lock_guard lock(state_.mutex);
      // Both fields take the app, but activate_self clears only the frontmost one, so the last
      // activated app can still be read after the program has come to the front.
      state_.activated = state_.frontmost = app;
    }
    return status;
  }

 private:
  HeadlessShell::State& state_;
};

// Searches depth first and returns the first match, so with duplicate ids the earlier item wins.
// Only entries of kind Item match; others are still searched for children. The pointer goes into
// the given menu and holds only until that menu is replaced or changed, so callers keep the mutex
// while they use it.
MenuItem* find_item(Menu& menu, const std::string& id) {
  for (auto& item : menu) {
    if (item.kind == MenuItem::Kind::Item && item.id == id) return &item;
    if (auto* child = find_item(item.children, id)) return child;
  }
  return nullptr;
}

class HeadlessMenus : public Menus {
 public:
  explicit HeadlessMenus(HeadlessShell::State& state) : state_(state) {}
  common::Status set_app_menu(Menu menu) override {
    auto status = state_.check("menu.set_app_menu");
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.app_menu = std::move(menu);
    }
    return status;
  }
  common::Status set_item_text(const std::string& item_id, const std::string& text) override {
    // The call is logged before the item is looked up, so a text set on an unknown id is in the
    // log too, though the caller gets an error.
    if (auto status = state_.check("menu.set_item_text", item_id + " " + text); !status) return status;
    std::lock_guard lock(state_.mutex);
    MenuItem* item = find_item(state_.app_menu, item_id);
    if (!item) return std::unexpected("no menu item " + item_id);
    item->text = text;
    return {};
  }
  void on_menu_event(MenuHandler handler) override {
    std::lock_guard lock(state_.mutex);
    // Handlers add up and are never replaced here, whereas hold_accelerators_while keeps only the
    // last function it was given.
    state_.menu_handlers.push_back(std::move(handler));
  }
  void hold_accelerators_while(std::function<bool()> held) override {
    std::lock_guard lock(state_.mutex);
    state_.accelerators_held = std::move(held);
  }

 private:
  HeadlessShell::State& state_;
};

class HeadlessTray : public Tray {
 public:
  explicit HeadlessTray(HeadlessShell::State& state) : state_(state) {}
  common::Status create(TrayIconSpec tray_spec) override {
    auto status = state_.check("tray.create", tray_spec.id);
    if (status) {
      std::lock_guard lock(state_.mutex);
      // A second create replaces the whole tray, including item texts changed since the first; a
      // failed one leaves the old tray as it was.
      state_.tray = std::move(tray_spec);
    }
    return status;
  }
  common::Status set_item_text(const std::string& item_id, const std::string& text) override {
    if (auto status = state_.check("tray.set_item_text", item_id + " " + text); !status) return status;
    std::lock_guard lock(state_.mutex);
    // Before create, or after remove, there is no tray to search, and the call ends in the same
    // error as an unknown id.
    MenuItem* item = state_.tray ? find_item(state_.tray->menu, item_id) : nullptr;
    if (!item) return std::unexpected("no tray menu item " + item_id);
    item->text = text;
    return {};
  }
  void on_menu_event(MenuHandler handler) override {
    std::lock_guard lock(state_.mutex);
    state_.tray_menu_handlers.push_back(std::move(handler));
  }
  void on_click(std::function<void(const TrayClick&)> handler) override {
    std::lock_guard lock(state_.mutex);
    state_.tray_click_handlers.push_back(std::move(handler));
  }
  void remove() override {
    (void)state_.check("tray.remove");
    std::lock_guard lock(state_.mutex);
    // The tray goes even when a failure is injected, since this call has no way to report one. The
    // click and menu handlers stay registered for a tray created later.
    state_.tray.reset();
  }
  void find_host(std::function<void(bool)> done) override {
    (void)state_.check("tray.find_host");
    bool shown = false;
    {
      std::lock_guard lock(state_.mutex);
      shown = state_.tray_host;
    }
    // The callback runs as a main thread task and without the mutex, so it may call back into the
    // shell, whose methods lock it again.
    state_.main.post([shown, done = std::move(done)] { done(shown); });
  }

 private:
  HeadlessShell::State& state_;
};

class HeadlessServices : public HeadlessDesktopServices {
 public:
  explicit HeadlessServices(HeadlessShell::State& state) : state_(state) {}

  common::Status register_shortcut(const std::string& shortcut, std::function<void(ShortcutState)> handler) override {
    auto status = state_.check("shortcut.register", shortcut);
    if (status) {
      std::lock_guard lock(state_.mutex);
      // Registering the same shortcut text again replaces its handler. The text is the key as
      // given, so two spellings of one key combination are two entries.
      state_.shortcuts[shortcut] = std::move(handler);
    }
    return status;
  }
  common::Status unregister_all() override {
    auto status = state_.check("shortcut.unregister_all");
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.shortcuts.clear();
    }
    return status;
  }

  common::Status write_text(const std::string& text) override {
    auto status = state_.check("clipboard.write_text", text);
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.clipboard = text;
    }
    return status;
  }

  common::Status open_url(const std::string& url) override { return state_.check("opener.open_url", url); }
  common::Status open_folder(const std::filesystem::path& folder) override {
    return state_.check("opener.open_folder", folder.string());
  }
  common::Status reveal(const std::filesystem::path& file) override {
    return state_.check("opener.reveal", file.string());
  }

  void choose_folder(const std::string& parent_label, const std::optional<std::filesystem::path>& start_folder,
                     std::function<void(common::Result<std::optional<std::filesystem::path>>)> done) override {
    // The "~" only marks a missing start folder in the log, as in "dialog.choose_folder Label ~";
    // it is not used as a path.
    auto status =
        state_.check("dialog.choose_folder", parent_label + " " + (start_folder ? start_folder->string() : "~"));
    std::optional<std::filesystem::path> answer;
    {
      std::lock_guard lock(state_.mutex);
      answer = state_.folder_answer;
    }
    // Status and answer are copied into the task, so a folder answer changed after this call
    // affects only the next dialog. An empty answer reaches the callback as a success without a
    // folder, separate from an error.
    state_.main.post([status, answer, done = std::move(done)] {
      if (!status)
        done(std::unexpected(status.error()));
      else
        done(answer);
    });
  }

  void show_error(const std::string& heading, const std::string& text, std::function<void()> closed) override {
    (void)state_.check("dialog.show_error", heading);
    std::lock_guard lock(state_.mutex);
    state_.shown_errors.emplace_back(heading, text);
    // The dialog counts as open from here on: its callback is stored, not called, at the same
    // index as its heading and text were added. An injected failure does not keep the error from
    // being recorded.
    state_.open_errors.push_back(std::move(closed));
  }

  common::Result<bool> is_enabled() override {
    if (auto status = state_.check("autostart.is_enabled"); !status) return std::unexpected(status.error());
    std::lock_guard lock(state_.mutex);
    return state_.autostart;
  }
  common::Status enable() override { return set_autostart(true); }
  common::Status disable() override { return set_autostart(false); }

  // Finding no update is a success with an empty value; only an injected failure gives the
  // callback an error.
  void check(std::function<void(common::Result<std::optional<UpdateInfo>>)> done) override {
    auto status = state_.check("updater.check");
    std::optional<UpdateInfo> update;
    {
      std::lock_guard lock(state_.mutex);
      update = state_.update;
    }
    state_.main.post([status, update, done = std::move(done)] {
      if (!status)
        done(std::unexpected(status.error()));
      else
        done(update);
    });
  }
  void download_and_install(std::function<void(const DownloadProgress&)> progress,
                            std::function<void(common::Status)> done) override {
    auto status = state_.check("updater.download_and_install");
    state_.main.post([status, progress = std::move(progress), done = std::move(done)] {
      // On success the progress callback sees Started and then Finished, with no data steps
      // between, before the final status arrives. On failure it is not called at all, and only the
      // final callback hears of it.
      if (status) {
        progress({DownloadProgress::Kind::Started, 0, 0});
        progress({DownloadProgress::Kind::Finished, std::nullopt, 0});
      }
      done(status);
    });
  }

 private:
  common::Status set_autostart(bool enabled) {
    // Turning autostart on and off are separate operations, so a test can make one fail while the
    // other works. A failure leaves the stored setting unchanged.
    auto status = state_.check(enabled ? "autostart.enable" : "autostart.disable");
    if (status) {
      std::lock_guard lock(state_.mutex);
      state_.autostart = enabled;
    }
    return status;
  }

  HeadlessShell::State& state_;
};

}  // namespace

// Each part keeps a reference to the state, not a copy, so the state must outlive them all.
// Sharing it is what lets a change made through one part show in the answers of another.
DesktopParts make_desktop_parts(HeadlessShell::State& state) {
  return {std::make_unique<HeadlessMonitors>(state), std::make_unique<HeadlessActivation>(state),
          std::make_unique<HeadlessMenus>(state), std::make_unique<HeadlessTray>(state),
          std::make_unique<HeadlessServices>(state)};
}

}  // namespace qb::shell::headless
