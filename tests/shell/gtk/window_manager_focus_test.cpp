// The focus as the window manager gives it: the notifications X sends a
// toplevel window during real drags and focus changes (recorded under
// openbox and metacity), and where the window's focus stands after each.
#include "shell/gtk/window_manager_focus.h"

#include <gtest/gtest.h>

#include <vector>

namespace qb::shell::gtk {
namespace {

using Mode = FocusNotify::Mode;
using Detail = FocusNotify::Detail;

// The first field tells focus in from focus out; these two helpers keep the table below readable.
FocusNotify in(Mode mode, Detail detail) { return {true, mode, detail}; }
FocusNotify out(Mode mode, Detail detail) { return {false, mode, detail}; }

// The two lists run in parallel: the loop indexes focus by the position of the notification, so a
// new story needs exactly one expected value for each notification.
struct Story {
  const char* name;
  bool focused_before;
  std::vector<FocusNotify> notifications;
  // The focus after each notification.
  std::vector<bool> focus;
};

// Direction alone does not decide the focus; mode and detail count too. An out with WhileGrabbed
// and Inferior keeps it, as the focus stays inside the window, while the same mode with Nonlinear
// loses it. Grab and Ungrab pairs leave it as it was.
TEST(WindowManagerFocusTest, GrabsChangeNothingAndChangesWhileGrabbedCount) {
  // Stories that start focused show what must not take the focus away, and those that start
  // unfocused what must not give it. The pointer story needs false before it, or a wrongly
  // accepted notification would go unseen.
  const std::vector<Story> stories = {
      {"shown and focused", false, {in(Mode::Normal, Detail::Nonlinear)}, {true}},
      {"the focus moves to the window's own child and back", true,
       {out(Mode::Normal, Detail::Inferior), in(Mode::Normal, Detail::Inferior)}, {true, true}},
      {"openbox's move or resize drag", true,
       {out(Mode::Grab, Detail::NonlinearVirtual), in(Mode::Ungrab, Detail::NonlinearVirtual)}, {true, true}},
      {"metacity's drag, grabbing on the window itself", true,
       {out(Mode::WhileGrabbed, Detail::Inferior), out(Mode::Ungrab, Detail::Inferior)}, {true, true}},
      {"a global shortcut's passive key grab", true,
       {out(Mode::PassiveGrab, Detail::NonlinearVirtual), in(Mode::PassiveUngrab, Detail::NonlinearVirtual)},
       {true, true}},
      {"another window chosen while a grab holds", true,
       {out(Mode::Grab, Detail::NonlinearVirtual), out(Mode::WhileGrabbed, Detail::Nonlinear)}, {true, false}},
      {"focused while a grab holds", false,
       {in(Mode::WhileGrabbed, Detail::Nonlinear), in(Mode::Ungrab, Detail::Nonlinear)}, {true, true}},
      {"a click into another window", true, {out(Mode::Normal, Detail::Nonlinear)}, {false}},
      {"hidden: the focus reverts to the root", true, {out(Mode::Normal, Detail::Virtual)}, {false}},
      {"the focus comes from the root", false, {in(Mode::Normal, Detail::Ancestor)}, {true}},
      {"the pointer's focus without a window manager", false,
       {in(Mode::Normal, Detail::Pointer), in(Mode::Normal, Detail::PointerRootFocus), in(Mode::Normal, Detail::NoDetail)},
       {false, false, false}},
  };
  for (const Story& story : stories) {
    // The result of one notification is the input of the next, as in a live window. In the story
    // of another window chosen during a grab, true stays true after the Grab and turns false after
    // the WhileGrabbed. A wrong step can therefore make later ones in the same story fail too.
    bool focused = story.focused_before;
    for (std::size_t i = 0; i < story.notifications.size(); ++i) {
      focused = focus_after(focused, story.notifications[i]);
      EXPECT_EQ(focused, story.focus[i]) << story.name << ", notification " << i;
    }
  }
}

}  // namespace
}  // namespace qb::shell::gtk
