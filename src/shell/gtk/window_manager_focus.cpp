#include "shell/gtk/window_manager_focus.h"

#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace qb::shell::gtk {
namespace {

std::optional<FocusNotify> notify_from(bool in, int mode, int detail) {
  if (mode < 0 || mode > static_cast<int>(FocusNotify::Mode::PassiveUngrab)) return std::nullopt;
  if (detail < 0 || detail > static_cast<int>(FocusNotify::Detail::NoDetail)) return std::nullopt;
  return FocusNotify{in, static_cast<FocusNotify::Mode>(mode), static_cast<FocusNotify::Detail>(detail)};
}

// XInput 2's events are generic events of its extension.
bool is_xinput_event(const XGenericEventCookie& cookie) {
  static const int opcode = [&] {
    int major = 0, first_event = 0, first_error = 0;
    return XQueryExtension(cookie.display, "XInputExtension", &major, &first_event, &first_error) ? major : -1;
  }();
  return cookie.extension == opcode;
}

}  // namespace

bool focus_after(bool focused, const FocusNotify& notify) {
  using Mode = FocusNotify::Mode;
  using Detail = FocusNotify::Detail;
  switch (notify.mode) {
    case Mode::Grab:
    case Mode::Ungrab:
    case Mode::PassiveGrab:
    case Mode::PassiveUngrab: return focused;
    case Mode::Normal:
    case Mode::WhileGrabbed: break;
  }
  // The focus moving between the window and its own children, or following
  // the pointer (no window manager), is no change of the window's focus.
  switch (notify.detail) {
    case Detail::Ancestor:
    case Detail::Virtual:
    case Detail::Nonlinear:
    case Detail::NonlinearVirtual: return notify.in;
    case Detail::Inferior:
    case Detail::Pointer:
    case Detail::PointerRootFocus:
    case Detail::NoDetail: return focused;
  }
  return focused;
}

bool input_focus_in_this_program() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Window focus = 0;
  int revert_to = 0;
  XGetInputFocus(x, &focus, &revert_to);
  // GDK knows its toplevels and the focus windows it makes inside them; a
  // window of another kind is looked for among its parents.
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 8; ++depth) {
    if (gdk_x11_window_lookup_for_display(display, focus)) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // The window may go meanwhile: an error then is no answer, not a crash.
    gdk_x11_display_error_trap_push(display);
    const bool asked = XQueryTree(x, focus, &root, &parent, &children, &count) != 0;
    if (gdk_x11_display_error_trap_pop(display) != 0 || !asked) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

std::optional<FocusNotify> focus_notify_of(const void* x_event, unsigned long window) {
  const auto& event = *static_cast<const XEvent*>(x_event);
  if (event.type == FocusIn || event.type == FocusOut) {
    if (event.xfocus.window != window) return std::nullopt;
    return notify_from(event.type == FocusIn, event.xfocus.mode, event.xfocus.detail);
  }
  const XGenericEventCookie& cookie = event.xcookie;
  if (event.type != GenericEvent || !cookie.data || !is_xinput_event(cookie)) return std::nullopt;
  if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return std::nullopt;
  const auto& focus = *static_cast<const XIFocusInEvent*>(cookie.data);
  if (focus.event != window) return std::nullopt;
  return notify_from(cookie.evtype == XI_FocusIn, focus.mode, focus.detail);
}

}  // namespace qb::shell::gtk
