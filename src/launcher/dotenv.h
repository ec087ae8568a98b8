// Name-value pairs from the start folder's ".env" file into the process
// environment, read at start before any thread exists. Variables already set
// are kept.
//
// Only the program's own variables are taken, and only from the folder the
// program starts in: a ".env" left in some folder must not change what the
// libraries load (GTK_MODULES, LD_PRELOAD, GIO_*, WEBKIT_*, proxies) or where
// the program sends the user's prompts.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace qb::launcher {

// The names a ".env" may set.
inline constexpr std::string_view kDotenvNames[] = {"ENHANCER_API_BASE"};

// Sets each NAME=value of `folder`/.env whose name is in `allowed` and not
// yet in the environment; no folder above is looked at. Lines: "# comment",
// "NAME=value", "export NAME=value"; a value may be quoted with ' (taken as
// is) or " (with \n, \" and \\ escapes). Returns false when there is no
// such file or it cannot be read.
bool load_dotenv(const std::filesystem::path& folder, std::span<const std::string_view> allowed = kDotenvNames);

}  // namespace qb::launcher
