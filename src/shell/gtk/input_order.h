// A window's input reaching its page in the order the user gave it.
//
// WebKit hands its page the keys one at a time, each once the page has taken
// the one before, but a click or a wheel turn at once; and GTK lets the
// window's accelerators act on a key as it comes, before the page has the
// keys typed ahead of it. So a click made right after typing reached the
// page before the last keys did (the feedback went without them, and they
// went to the button), and Ctrl+Q asked its question before the text typed
// ahead of it had reached the editor. Here, input that acts as soon as GTK
// sends it (a click, a button release, a wheel turn, an accelerator) waits
// while keys are on their way to the page, with all input after it, until a
// marker key sent after those keys comes back from the page; then it goes
// on as GTK would have sent it, and the page still never sees an
// accelerator's key.
// When the page's process ends, or the marker is not back within ten
// seconds (the page hangs, or the marker was lost), input goes on as GTK
// sends it, and nothing waits again until a marker comes back.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qb::shell::gtk {

// Keeps `window`'s input in order for `view`, the view of its page, until the
// window is destroyed. Call it before the view loads its first page.
void keep_input_in_order(GtkWindow* window, WebKitWebView* view);

}  // namespace qb::shell::gtk
