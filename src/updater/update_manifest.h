// The update manifest, a JSON document of our own at
// "/releases/<platform name>/latest.json" on the update host:
//
//   {"version": "1.3.0", "notes": "…", "date": "2026-02-01T09:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/quillbeacon-1.3.0.tar.gz",
//                                   "size": 31457280,
//                                   "signature": "<base64 of the archive's minisign signature file>"}}}
//
// "notes", "date" and "size" (the archive's length in bytes) may be absent;
// "version" is a plain semantic version.
//
// The manifest itself is not signed, so the signature names the release it
// belongs to: its trusted comment is exactly
//
//   quillbeacon <version> <file name>
//
// with single spaces, the version as the manifest writes it and the file
// name as the last segment of the archive URL's path, for example
// "quillbeacon 1.3.0 quillbeacon-1.3.0.tar.gz". The release is signed with
//   minisign -S -m quillbeacon-1.3.0.tar.gz -t "quillbeacon 1.3.0 quillbeacon-1.3.0.tar.gz"
// An older signed release offered under a newer version, or another
// archive's signature, is then refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_context.h"
#include "common/result.h"

namespace qb::updater {

struct UpdateRelease {
  app_context::SemanticVersion version;
  std::string version_text, notes;
  std::optional<std::string> date;
  std::string url, signature;
  std::optional<uint64_t> size;  // the archive's length in bytes
};

// The trusted comment a signature of this release must carry.
std::string release_trusted_comment(const UpdateRelease& release);

// This build's platform key in the manifest: "linux-x86_64", "linux-aarch64".
std::string_view update_platform();

// The release for `platform`, or why the manifest cannot be used.
common::Result<UpdateRelease> parse_update_manifest(std::string_view json, std::string_view platform);

}  // namespace qb::updater
