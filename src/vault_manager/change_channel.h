// The queue from a change notifier's callback to the watcher thread.
//
// Internal to vault_manager. The sending end closes the queue when it is
// destroyed, so dropping the notifier (which owns it) ends the receiver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "vault_manager/change_notifier.h"

namespace qb::vault_manager {

class ChangeChannel {
 public:
  enum class Wait { Message, TimedOut, Closed };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<ChangeChannel> channel) : channel_(std::move(channel)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { channel_->close(); }
    void send(ChangeMessage message) { channel_->push(std::move(message)); }

   private:
    std::shared_ptr<ChangeChannel> channel_;
  };

  // Waits up to `timeout` for the next message; messages sent before the
  // channel closed are still delivered.
  Wait receive(std::chrono::milliseconds timeout, ChangeMessage& message) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !queue_.empty() || closed_; })) return Wait::TimedOut;
    if (queue_.empty()) return Wait::Closed;
    message = std::move(queue_.front());
    queue_.pop_front();
    return Wait::Message;
  }

 private:
  void push(ChangeMessage message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChangeMessage> queue_;
  bool closed_ = false;
};

}  // namespace qb::vault_manager
