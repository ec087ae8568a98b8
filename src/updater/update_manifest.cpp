/*
 * Turns the manifest's JSON text into an UpdateRelease for one platform, and builds the trusted
 * comment that a signature of that release must carry. Parsing stops at the first unusable part
 * and returns the reason as text. The version text and URL it keeps are what
 * release_trusted_comment works from, so both must stay exactly as the manifest wrote them.
 */
#include "updater/update_manifest.h"

#include <nlohmann/json.hpp>

namespace qb::updater {
namespace {

using Json = nlohmann::json;

// An empty string counts as missing. `where` ends the error sentence, for example " for
// linux-x86_64".
common::Result<std::string> text_member(const Json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::unexpected("The update manifest has no text \"" + std::string(key) + "\"" + std::string(where));
  return it->get<std::string>();
}

}  // namespace

std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform name for this processor"
#endif
}

common::Result<UpdateRelease> parse_update_manifest(std::string_view json, std::string_view platform) {
  // With exceptions turned off, malformed text gives a discarded value, which is tested next.
  const Json manifest = Json::parse(json, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::unexpected("The update manifest is not a JSON object");
  UpdateRelease release;
  auto version = text_member(manifest, "version", "");
  if (!version) return std::unexpected(version.error());
  auto parsed = app_context::parse_semantic_version(*version);
  if (!parsed) return std::unexpected("The update manifest's version \"" + *version + "\" is not a semantic version");
  release.version = *parsed;
  release.version_text = *version;
  // Notes or a date of another type are dropped without an error, unlike a wrong size below.
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) release.notes = *notes;
  if (auto date = manifest.find("date"); date != manifest.end() && date->is_string()) release.date = *date;

  auto platforms = manifest.find("platforms");
  const std::string where = " for " + std::string(platform);
  // contains has to come before operator[], which is undefined for an absent key on a const
  // object.
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(platform) ||
      !(*platforms)[std::string(platform)].is_object())
    return std::unexpected("The update manifest has no release" + where);
  const Json& entry = (*platforms)[std::string(platform)];
  auto url = text_member(entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = text_member(entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  release.url = *url;
  release.signature = *signature;
  if (auto size = entry.find("size"); size != entry.end()) {
    // A non-negative integer passes, such as 31457280; -1, 1.5, "10" and null are refused.
    if (!size->is_number_unsigned())
      return std::unexpected("The update manifest's size" + where + " is not a number of bytes");
    release.size = size->get<uint64_t>();
  }
  return release;
}

std::string release_trusted_comment(const UpdateRelease& release) {
  std::string_view path(release.url);
  // The query is cut first because it may hold slashes: "/a/app.tar.gz?from=x/y" gives
  // "app.tar.gz", not "y".
  path = path.substr(0, path.find_first_of("?#"));
  return "quillbeacon " + release.version_text + " " + std::string(path.substr(path.rfind('/') + 1));
}

}  // namespace qb::updater
