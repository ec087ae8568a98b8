// Shared services registered during setup and looked up by type by the
// commands. A command that arrives before its service is registered finds
// nothing and is rejected.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace qb::commands {

class ManagedState {
 public:
  // Registers `service` as the one of its type; a second one of the same type is ignored.
  template <class T>
  void manage(std::shared_ptr<T> service) {
    std::unique_lock lock(mutex_);
    services_.try_emplace(std::type_index(typeid(T)), std::move(service));
  }

  // The registered service of type T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    auto it = services_.find(std::type_index(typeid(T)));
    if (it == services_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

}  // namespace qb::commands
