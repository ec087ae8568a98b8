// Build-time generator of the compiled-in application context.
//
//   codegen context APP_DIR OUT.cpp [--dev-server] NAME=VALUE...
//     the identity, windows, policy, icons, updater settings and permission
//     table from APP_DIR/app.json and APP_DIR/permissions.json; each NAME=VALUE
//     replaces @NAME@ in the texts of app.json. Only with --dev-server does
//     the policy take the sources of "security"."devServerSources".
//   codegen assets DIST_DIR OUT.cpp FUNCTION
//     every file of DIST_DIR brotli-compressed, with the script hashes, as
//     `const qb::app_context::AssetTable& FUNCTION()`.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
  if (fs::exists(path) && read_file(path) == text) return;
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char* digits = "01234567";
      out += '\\';
      out += digits[(c >> 6) & 7];
      out += digits[(c >> 3) & 7];
      out += digits[c & 7];
    }
  }
  return out + "\"";
}

std::string byte_array(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 5);
  int column = 0;
  for (unsigned char c : bytes) {
    out += std::to_string(c);
    out += ',';
    if (++column == 32) {
      out += '\n';
      column = 0;
    }
  }
  return out;
}

std::string substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string marker = "@" + name + "@";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
      text.replace(at, marker.size(), value);
  }
  static const std::regex unset_marker("@[A-Z_]+@");
  if (std::regex_search(text, unset_marker)) throw std::runtime_error("no value given for a marker in: " + text);
  return text;
}

Json substitute_all(const Json& value, const std::map<std::string, std::string>& values) {
  if (value.is_string()) return substitute(value.get<std::string>(), values);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(substitute_all(item, values));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[key] = substitute_all(item, values);
    return out;
  }
  return value;
}

std::string string_view_array(const std::string& name, const std::vector<std::string>& items) {
  std::string out = "constexpr std::string_view " + name + "[] = {";
  for (const auto& item : items) out += cpp_string(item) + ", ";
  if (items.empty()) out += "\"\"";
  return out + "};\n";
}

// The permission rows of one table ("granted" or "denied"), sorted by key.
std::string permission_rows(const Json& table, const std::string& name) {
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  for (const auto& [key, labels] : table.items()) rows.emplace_back(key, labels.get<std::vector<std::string>>());
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i)
    out += string_view_array(name + "_labels_" + std::to_string(i), rows[i].second);
  out += "constexpr PermissionRow " + name + "[] = {\n";
  for (size_t i = 0; i < rows.size(); ++i)
    out += "  {" + cpp_string(rows[i].first) + ", std::span(" + name + "_labels_" + std::to_string(i) + ", " +
           std::to_string(rows[i].second.size()) + ")},\n";
  if (rows.empty()) out += "  {\"\", {}},\n";
  out += "};\n";
  out += "constexpr size_t " + name + "_count = " + std::to_string(rows.size()) + ";\n";
  return out;
}

// The policy's directives joined by "; ", each with its development-server
// sources added when `dev_server` is set.
std::string content_security_policy(const Json& security, bool dev_server) {
  const Json& dev_sources = security.at("devServerSources");
  std::string csp;
  size_t extended = 0;
  for (const auto& directive : security.at("csp")) {
    std::string text = directive.get<std::string>();
    const std::string name = text.substr(0, text.find(' '));
    if (auto sources = dev_sources.find(name); sources != dev_sources.end()) {
      ++extended;
      if (dev_server)
        for (const auto& source : *sources) text += " " + source.get<std::string>();
    }
    if (!csp.empty()) csp += "; ";
    csp += text;
  }
  if (extended != dev_sources.size()) throw std::runtime_error("devServerSources names a directive the policy lacks");
  return csp;
}

void generate_context(const fs::path& app_dir, const fs::path& out_path, bool dev_server,
                      const std::map<std::string, std::string>& values) {
  const Json app = substitute_all(Json::parse(read_file(app_dir / "app.json")), values);
  const Json permissions = Json::parse(read_file(app_dir / "permissions.json"));
  const std::string icon = read_file(app_dir / app.at("defaultWindowIcon").get<std::string>());
  if (icon.size() != 32 * 32 * 4) throw std::runtime_error("the default window icon must be 32x32 RGBA");

  const std::string csp = content_security_policy(app.at("security"), dev_server);
  std::vector<std::string> opener_urls;
  for (const auto& entry : permissions.at("scopes").at("opener").at("allow"))
    opener_urls.push_back(entry.at("url").get<std::string>());

  std::string out =
      "// Generated from app/ by codegen; do not edit.\n"
      "#include \"app_context/app_context_data.h\"\n\n"
      "namespace qb::app_context {\nnamespace {\n\n";
  out += string_view_array("icons", app.at("icons").get<std::vector<std::string>>());
  out += "constexpr unsigned char window_icon[] = {\n" + byte_array(icon) + "};\n";
  out += permission_rows(permissions.at("granted"), "granted");
  out += permission_rows(permissions.at("denied"), "denied");
  out += string_view_array("opener_urls", opener_urls);
  out += "\n}  // namespace\n\n";
  out += "const AppContextData& app_context_data() {\n  static const AppContextData data{\n";
  out += "      " + cpp_string(app.at("productName").get<std::string>()) + ",\n";
  out += "      " + cpp_string(app.at("version").get<std::string>()) + ",\n";
  out += "      " + cpp_string(app.at("identifier").get<std::string>()) + ",\n";
  out += "      " + cpp_string(app.at("shortName").get<std::string>()) + ",\n";
  out += "      " + cpp_string(app.at("windows").dump()) + ",\n";
  out += "      " + cpp_string(csp) + ",\n";
  out += "      " + cpp_string(app.at("build").at("devUrl").get<std::string>()) + ",\n";
  out += "      icons,\n      window_icon,\n";
  out += "      " + cpp_string(app.at("services").dump()) + ",\n  };\n  return data;\n}\n\n";
  out +=
      "const PermissionTable& app_permissions() {\n"
      "  static const PermissionTable table(std::span(granted, granted_count), std::span(denied, denied_count),\n"
      "                                     opener_urls);\n"
      "  return table;\n}\n\n}  // namespace qb::app_context\n";
  write_if_changed(out_path, out);
}

std::string base64(const unsigned char* bytes, size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string script_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text of every script element of an HTML page, in document order.
std::vector<std::string> script_texts(const std::string& html) {
  const std::string folded = lower(html);
  std::vector<std::string> texts;
  for (size_t at = folded.find("<script"); at != std::string::npos; at = folded.find("<script", at + 1)) {
    const char next = at + 7 < folded.size() ? folded[at + 7] : '\0';
    if (next != '>' && !std::isspace(static_cast<unsigned char>(next)) && next != '/') continue;
    const size_t open_end = folded.find('>', at);
    if (open_end == std::string::npos) break;
    const size_t close = folded.find("</script", open_end);
    if (close == std::string::npos) break;
    texts.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return texts;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

void generate_assets(const fs::path& dist, const fs::path& out_path, const std::string& function) {
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) files.emplace_back("/" + fs::relative(entry.path(), dist).generic_string(), entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) throw std::runtime_error("no files in " + dist.string());

  std::string out =
      "// Generated by codegen from the built pages; do not edit.\n"
      "#include \"app_context/assets.h\"\n\nnamespace {\n\nusing qb::app_context::EmbeddedAsset;\n"
      "using qb::app_context::PageScriptHashes;\n\n";
  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;
  std::string table = "const EmbeddedAsset assets[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [key, path] = files[i];
    const std::string plain = read_file(path);
    if (ends_with(key, ".html")) {
      std::vector<std::string> hashes;
      for (const auto& text : script_texts(plain)) hashes.push_back(script_hash(text));
      pages.emplace_back(key, hashes);
    } else if (ends_with(key, ".js") || ends_with(key, ".mjs")) {
      global_hashes.push_back(script_hash(plain));
    }
    const std::string name = "asset_" + std::to_string(i);
    out += "const unsigned char " + name + "[] = {\n" + byte_array(compress(plain)) + "};\n";
    table += "  {" + cpp_string(key) + ", " + name + ", " + std::to_string(plain.size()) + "},\n";
  }
  out += table + "};\n";
  out += string_view_array("global_hashes", global_hashes);
  for (size_t i = 0; i < pages.size(); ++i)
    out += string_view_array("page_hashes_" + std::to_string(i), pages[i].second);
  out += "const PageScriptHashes pages[] = {\n";
  for (size_t i = 0; i < pages.size(); ++i)
    out += "  {" + cpp_string(pages[i].first) + ", std::span(page_hashes_" + std::to_string(i) + ", " +
           std::to_string(pages[i].second.size()) + ")},\n";
  if (pages.empty()) out += "  {\"\", {}},\n";
  out += "};\n\n}  // namespace\n\n";
  out += "const qb::app_context::AssetTable& " + function + "() {\n";
  out += "  static const qb::app_context::AssetTable table(assets, std::span(global_hashes, " +
         std::to_string(global_hashes.size()) + "), std::span(pages, " + std::to_string(pages.size()) + "));\n";
  out += "  return table;\n}\n";
  write_if_changed(out_path, out);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "context") {
      const bool dev_server = args.size() > 3 && args[3] == "--dev-server";
      std::map<std::string, std::string> values;
      for (size_t i = dev_server ? 4 : 3; i < args.size(); ++i) {
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos) throw std::runtime_error("expected NAME=VALUE, got " + args[i]);
        values[args[i].substr(0, eq)] = args[i].substr(eq + 1);
      }
      generate_context(args[1], args[2], dev_server, values);
    } else if (args.size() == 4 && args[0] == "assets") {
      generate_assets(args[1], args[2], args[3]);
    } else {
      std::cerr << "usage: codegen context APP_DIR OUT.cpp [--dev-server] NAME=VALUE... | codegen assets DIST_DIR OUT.cpp FUNCTION\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "codegen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
