// The update manifest, a JSON document of our own at
// "/releases/<platform name>/latest.json" on the update host:
//
//   {"version": "1.3.0", "notes": "…", "date": "2026-02-01T09:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/quillbeacon-1.3.0.tar.gz",
//                                   "signature": "<base64 of the archive's minisign signature file>"}}}
//
// "notes" and "date" may be absent; "version" is a plain semantic version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app_context.h"
#include "platform/result.h"

namespace qb::platform {

struct UpdateRelease {
  SemanticVersion version;
  std::string version_text, notes;
  std::optional<std::string> date;
  std::string url, signature;
};

// This build's platform key in the manifest: "linux-x86_64", "linux-aarch64".
std::string_view update_platform();

// The release for `platform`, or why the manifest cannot be used.
Result<UpdateRelease> parse_update_manifest(std::string_view json, std::string_view platform);

}  // namespace qb::platform
