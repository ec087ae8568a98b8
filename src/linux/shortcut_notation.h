// The app's shortcut notation ("Option+Command+P", as stored in the settings
// and sent by the pages) turned into a GTK accelerator ("<Alt><Super>p").
//
// Modifiers: Option/Alt = Alt; Command/Cmd/Super/Meta = Super; Control/Ctrl
// and CmdOrCtrl/CommandOrControl = Ctrl; Shift. Names are compared without
// regard to ASCII case; the key is the last part.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace qb::linux {

// Fails with the cause: an empty text, a missing key, an unknown modifier or key.
common::Result<std::string> gtk_accelerator(std::string_view shortcut);

}  // namespace qb::linux
