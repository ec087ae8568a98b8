// Whether a window of the program has the keyboard focus, as the window
// manager gave it, from X's focus notifications.
//
// GTK counts a grab as a focus change: the window manager's grab for a move
// or resize drag (openbox takes the keyboard for it) and a passive key grab
// (a global shortcut) reach GTK as the window losing the focus and gaining it
// again, though the focus never left it. Here the start and the end of a grab
// change nothing; a focus change made while a grab holds (the user chose
// another window meanwhile) is one.
#pragma once

#include <optional>

namespace qb::shell::gtk {

// One X FocusIn or FocusOut (core or XInput 2) on a toplevel window.
struct FocusNotify {
  enum class Mode { Normal, Grab, Ungrab, WhileGrabbed, PassiveGrab, PassiveUngrab };
  // X's order: Ancestor, Virtual, Inferior, Nonlinear, NonlinearVirtual,
  // Pointer, PointerRoot, None.
  enum class Detail { Ancestor, Virtual, Inferior, Nonlinear, NonlinearVirtual, Pointer, PointerRootFocus, NoDetail };
  bool in = false;
  Mode mode = Mode::Normal;
  Detail detail = Detail::Nonlinear;
};

// The focus after `notify` reached a window that had it (`focused`) or not.
bool focus_after(bool focused, const FocusNotify& notify);

// Whether X's input focus is now in a window of this program (its own
// child of a toplevel included).
bool input_focus_in_this_program();

// The notification in an X event (an XEvent, its generic event's data
// already fetched) aimed at the X window `window` itself; none for any other
// event, or one aimed at a child of it.
std::optional<FocusNotify> focus_notify_of(const void* x_event, unsigned long window);

}  // namespace qb::shell::gtk
