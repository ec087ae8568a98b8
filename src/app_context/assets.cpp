/*
 * Answers page requests from the embedded, brotli-compressed files. `serve_asset` turns a request
 * path into a list of candidate keys, takes the first one that exists and decompresses, then works
 * out its content type and, for pages, its policy. Look-ups are binary searches, so the asset and
 * page arrays must be sorted by key in plain byte order. `AssetTable` holds only spans: the arrays
 * behind them must outlive it and the pointers it gives out.
 */
#include "app_context/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace qb::app_context {
namespace {

constexpr std::string_view kEntryPage = "/index.html";

// The member pointer lets one search serve both tables. `lower_bound` gives the first item not
// below the key, which may be a larger neighbour or the end, hence the test for equality
// afterwards.
template <class T>
const T* find_by_key(std::span<const T> items, std::string_view key, std::string_view T::*field) {
  auto it = std::lower_bound(items.begin(), items.end(), key,
                             [field](const T& item, std::string_view wanted) { return item.*field < wanted; });
  return it != items.end() && (*it).*field == key ? &*it : nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A `%` without two hexadecimal digits after it is kept as it stands: "a%20b" becomes "a b", while
// "100%" and "%zz" pass unchanged.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets, std::span<const std::string_view> global_script_hashes,
                       std::span<const PageScriptHashes> pages)
    : assets_(assets), global_hashes_(global_script_hashes), pages_(pages) {}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  return find_by_key(assets_, key, &EmbeddedAsset::key);
}

std::span<const std::string_view> AssetTable::page_script_hashes(std::string_view page) const {
  const PageScriptHashes* entry = find_by_key(pages_, page, &PageScriptHashes::page);
  return entry ? entry->hashes : std::span<const std::string_view>();
}

common::Result<std::string> AssetTable::decompress(const EmbeddedAsset& asset) const {
  // One byte of room past the recorded size shows an entry that is longer.
  std::string plain(asset.plain_size + 1, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written. With a recorded size of
  // 10 there is room for 11, so an 11-byte result satisfies brotli but fails the size comparison.
  size_t size = plain.size();
  if (BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                              reinterpret_cast<uint8_t*>(plain.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.plain_size)
    return std::unexpected("the embedded file " + std::string(asset.key) + " cannot be decompressed");
  plain.resize(size);
  return plain;
}

std::string mime_type_for(std::string_view key, std::string_view body) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes = {{
      {".html", "text/html"},       {".htm", "text/html"},          {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},           {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},      {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
      {".webp", "image/webp"},      {".ico", "image/x-icon"},       {".woff", "font/woff"},
      {".woff2", "font/woff2"},     {".ttf", "font/ttf"},           {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  }};
  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and is
  // judged by its content.
  const size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto [ext, type] : kTypes)
      if (ext == extension) return std::string(type);
  }
  // One control byte other than newline, carriage return or tab makes the body binary; an empty
  // body counts as text. Bytes from 0x80 up pass, so UTF-8 remains text.
  const bool text = std::none_of(body.begin(), body.end(), [](unsigned char c) {
    return c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t');
  });
  return text ? "text/plain" : "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view csp, const std::vector<std::string_view>& hashes) {
  std::string extra;
  for (std::string_view hash : hashes) {
    extra += ' ';
    extra += hash;
  }
  std::string policy(csp);
  size_t start = 0;
  while (start < policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    size_t name_start = policy.find_first_not_of(' ', start);
    // The name must end at a space or at the directive's end, so "script-src-elem" is not taken
    // for "script-src". For a blank rest `find_first_not_of` gives npos, which fails the first
    // test.
    if (name_start < end && policy.compare(name_start, 10, "script-src") == 0 &&
        (name_start + 10 == end || policy[name_start + 10] == ' ')) {
      // The hashes go in front of the semicolon: "script-src 'self'; img-src *" becomes
      // "script-src 'self' 'sha256-…'; img-src *".
      policy.insert(end, extra);
      return policy;
    }
    start = end + 1;
  }
  if (!policy.empty()) policy += "; ";
  return policy + "script-src" + extra;
}

common::Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view csp, std::string_view request_path) {
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path instead of
  // starting a query.
  std::string path = percent_decoded(request_path.substr(0, request_path.find_first_of("?#")));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/") path = std::string(kEntryPage);
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();

  // For "/help/" the keys tried are "/help/", "/help.html", "/help/index.html" and "/index.html".
  for (const std::string& key : {path, trimmed + ".html", trimmed + "/index.html", std::string(kEntryPage)}) {
    const EmbeddedAsset* asset = table.find(key);
    if (!asset) continue;
    auto body = table.decompress(*asset);
    // An entry that does not decompress is passed over like a missing one.
    if (!body) continue;
    ServedAsset served{key, std::move(*body), "", std::nullopt};
    served.mime_type = mime_type_for(key, served.body);
    if (ends_with(key, ".html")) {
      std::vector<std::string_view> hashes(table.global_script_hashes().begin(), table.global_script_hashes().end());
      for (std::string_view hash : table.page_script_hashes(key)) hashes.push_back(hash);
      served.content_security_policy = policy_with_script_hashes(csp, hashes);
    }
    return served;
  }
  return std::unexpected("no embedded file answers " + std::string(request_path));
}

}  // namespace qb::app_context
