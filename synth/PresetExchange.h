// Mutual exclusion between rendering a block and exchanging channel presets
// or the bank.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vstklm {

/// Keeps preset and bank exchanges apart from rendering and from note-ons.
///
/// Two facts are kept under one mutex: whether a block is being rendered and
/// whether an exchange is under way. An exchange starts only while no block
/// renders and no other exchange runs; a block starts, and a note-on reads a
/// channel's preset, only while no exchange runs. Because test and change
/// happen under the same lock, there is no gap in which a block could begin
/// between an exchanger's wait and its claim.
///
/// The mutex is held only for the few instructions of each test; nobody
/// renders or exchanges while holding it, so the processing thread blocks
/// only while an exchange is actually in progress (or, for a bounded wait,
/// until its time limit).
class TPresetExchange {
 public:
  /// Waits until no block renders and no other exchange runs, at most
  /// `timeoutMs` milliseconds (negative: without limit), then holds off
  /// rendering and note-ons. Answers false on timeout; nothing is held then.
  bool BeginExchange(int timeoutMs) {
    std::unique_lock<std::mutex> lock(Mutex);
    auto free = [this] { return !Rendering && !Exchanging; };
    if (timeoutMs < 0) {
      Changed.wait(lock, free);
    } else if (!Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), free)) {
      return false;
    }
    Exchanging = true;
    return true;
  }

  /// Ends the exchange begun by a successful `BeginExchange`.
  void EndExchange() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Exchanging = false;
    }
    Changed.notify_all();
  }

  /// Waits without limit until no exchange runs, then marks a block as
  /// rendering.
  void BeginRender() {
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [this] { return !Exchanging; });
    Rendering = true;
  }

  /// Marks the block as finished.
  void EndRender() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Rendering = false;
    }
    Changed.notify_all();
  }

  /// Waits until no block renders, at most `timeoutMs` milliseconds
  /// (negative: without limit). Answers false on timeout.
  bool WaitRenderIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(Mutex);
    auto idle = [this] { return !Rendering; };
    if (timeoutMs < 0) {
      Changed.wait(lock, idle);
      return true;
    }
    return Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
  }

  /// Waits without limit until no exchange runs and calls `read` while none
  /// can start: the way a note-on reads its channel's preset pointer.
  template <class Read>
  auto ReadOutsideExchange(Read&& read) {
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [this] { return !Exchanging; });
    return read();
  }

 private:
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Rendering = false;
  bool Exchanging = false;
};

}  // namespace vstklm
