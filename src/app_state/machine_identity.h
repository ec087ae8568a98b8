// Where the device id comes from when none is stored yet: a stable
// identifier of this machine.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qb::app_state {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;
  // The identifier as a lower-case hyphenated UUID, or why there is none.
  virtual std::expected<std::string, std::string> stable_id() const = 0;
};

// Linux: an id of this application derived from the machine id (HMAC-SHA256
// keyed by the application identifier, first 16 bytes in version-4 form), so
// the machine id itself, which is confidential, never leaves the machine.
class MachineIdFile : public MachineIdentity {
 public:
  explicit MachineIdFile(std::filesystem::path path = "/etc/machine-id") : path_(std::move(path)) {}
  // Fails when the file cannot be read or holds no 32-digit hexadecimal id.
  std::expected<std::string, std::string> stable_id() const override;

 private:
  std::filesystem::path path_;
};

}  // namespace qb::app_state
