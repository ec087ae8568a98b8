// WebKit gives a key its page left unhandled back to GTK, and marks its view
// to pass the next key that reaches it on to GTK rather than to the page:
// that next key is meant to be the one given back. GTK drops a key whose
// window is no longer viewable, so when the window hides while its page
// still holds a key (the modifiers of the shortcut that hides the launcher,
// say), the mark stays, and the first key after the window shows again never
// reaches the page.
//
// `keep_keys_from_a_stale_give_back(view)` watches the keys that reach
// `view`: one WebKit passes on at its first arrival was taken by such a stale
// mark, and is given to the view again, which now hands it to the page.
#pragma once

#include <webkit2/webkit2.h>

namespace qb::shell::gtk {

// For the view's lifetime; main thread.
void keep_keys_from_a_stale_give_back(WebKitWebView* view);

}  // namespace qb::shell::gtk
