// The built web pages, compressed into the executable, and how the shell's
// own scheme serves them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qb::app_context {

struct EmbeddedAsset {
  std::string_view key;                  // "/index.html", "/assets/index-….js"
  std::span<const uint8_t> compressed;   // brotli, 22-bit window
  size_t plain_size = 0;
};

struct PageScriptHashes {
  std::string_view page;                      // key of an HTML file
  std::span<const std::string_view> hashes;   // one per script element
};

class AssetTable {
 public:
  // `assets` and `pages` sorted by key. Hashes read "'sha256-<base64>'".
  AssetTable(std::span<const EmbeddedAsset> assets, std::span<const std::string_view> global_script_hashes,
             std::span<const PageScriptHashes> pages);

  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> assets() const { return assets_; }
  std::span<const std::string_view> global_script_hashes() const { return global_hashes_; }
  std::span<const std::string_view> page_script_hashes(std::string_view page) const;
  // The plain bytes of an entry; fails when they do not decompress to their size.
  common::Result<std::string> decompress(const EmbeddedAsset& asset) const;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::span<const std::string_view> global_hashes_;
  std::span<const PageScriptHashes> pages_;
};

struct ServedAsset {
  std::string key;  // the entry that answered
  std::string body;
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // pages only
};

// Answers a request path of the app's scheme: query and fragment ignored,
// "/" is "/index.html", a path that is no entry falls back to "<path>.html",
// "<path>/index.html" and finally the entry page. Pages get `csp` with the
// global and the page's script hashes added to "script-src".
common::Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp, std::string_view request_path);

// The content type for a key: by extension, else text or bytes by content.
std::string mime_type_for(std::string_view key, std::string_view body);

// `csp` with `hashes` appended to its "script-src" directive.
std::string policy_with_script_hashes(std::string_view csp, const std::vector<std::string_view>& hashes);

}  // namespace qb::app_context
