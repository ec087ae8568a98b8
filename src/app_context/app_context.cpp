/*
 * Builds the application's `AppContext` from its embedded data, checking the parts that are text
 * in a fixed form: the version, the window list, the addresses and the service settings.
 * `build_app_context` fills the context step by step, and the first problem ends it with an error
 * text, so a caller gets a complete context or none.
 */
#include "app_context/app_context.h"

#include <charconv>

namespace qb::app_context {
namespace {

using Json = nlohmann::ordered_json;

// One part of a version: decimal digits only, within 64 bits, without a leading zero. "0" and "10"
// pass; "", "01" and "-1" do not. `whole` serves only the error text.
common::Result<uint64_t> version_number(std::string_view part, std::string_view whole) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || error != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    return std::unexpected("invalid semantic version: " + std::string(whole));
  return value;
}

// "scheme://host[:port]/path"; enough to refuse a malformed address.
common::Status check_url(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0 || scheme_end + 3 >= url.size() ||
      url[scheme_end + 3] == '/')
    return std::unexpected("invalid URL: " + std::string(url));
  return {};
}

// Reads the "updater" object of the service settings. One bad endpoint refuses the whole list,
// while an empty list is accepted; the order of the endpoints is kept.
common::Result<UpdaterSettings> updater_settings(const Json& services) {
  UpdaterSettings settings;
  auto updater = services.find("updater");
  if (updater == services.end() || !updater->is_object()) return std::unexpected("no updater settings");
  auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array()) return std::unexpected("the updater needs `endpoints`");
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return std::unexpected("an updater endpoint must be a text");
    if (auto valid = check_url(endpoint.get<std::string>()); !valid) return std::unexpected(valid.error());
    settings.endpoints.push_back(endpoint.get<std::string>());
  }
  auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) return std::unexpected("the updater needs a `pubkey` text");
  settings.pubkey = pubkey->get<std::string>();
  return settings;
}

}  // namespace

common::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const size_t first = text.find('.');
  const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::unexpected("invalid semantic version: " + std::string(text));
  auto major = version_number(text.substr(0, first), text);
  auto minor = version_number(text.substr(first + 1, second - first - 1), text);
  auto patch = version_number(text.substr(second + 1), text);
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  return SemanticVersion{*major, *minor, *patch};
}

common::Result<AppContext> build_app_context(const AppContextData& data, const PermissionTable& permissions,
                                     const AssetTable& assets) {
  AppContext context;
  context.product_name = data.product_name;
  context.version = data.version;
  context.identifier = data.identifier;
  auto version = parse_semantic_version(data.version);
  if (!version) return std::unexpected(version.error());
  context.package = PackageInfo{std::string(data.product_name), *version, std::string(data.short_name)};

  // With exceptions off, malformed JSON gives a discarded value that is neither array nor object,
  // so this check and the one on the service settings catch it too.
  const Json windows = Json::parse(data.windows_json, nullptr, false);
  if (!windows.is_array()) return std::unexpected("the window definitions are not a list");
  for (const auto& definition : windows) {
    auto options = window_options_from_json(definition);
    if (!options) return std::unexpected("window definition: " + options.error());
    context.windows.push_back(std::move(*options));
  }

  context.content_security_policy = data.content_security_policy;
  if (auto valid = check_url(data.dev_url); !valid) return std::unexpected(valid.error());
  context.dev_url = data.dev_url;
  context.packaging_icons.assign(data.packaging_icons.begin(), data.packaging_icons.end());
  context.default_window_icon = data.default_window_icon;

  context.services = Json::parse(data.services_json, nullptr, false);
  if (!context.services.is_object()) return std::unexpected("the service settings are not an object");
  // Read from the context's own parsed copy, which also stays available whole in `services`.
  auto updater = updater_settings(context.services);
  if (!updater) return std::unexpected(updater.error());
  context.updater = std::move(*updater);

  // Only the addresses are kept, so both tables must outlive the context.
  context.permissions = &permissions;
  context.assets = &assets;
  return context;
}

// Uses the application's own data and permissions; the caller supplies just the assets.
common::Result<AppContext> build_app_context(const AssetTable& assets) {
  return build_app_context(app_context_data(), app_permissions(), assets);
}

}  // namespace qb::app_context
