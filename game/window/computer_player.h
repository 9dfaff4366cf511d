// TComputerPlayer: runs the computer player's search on a worker thread and hands the chosen
// move back on the thread of a context object (the window's), through its event queue.
//
// Invariants:
//   (1) at most one worker thread exists; a new thought or Stop ends the previous one first;
//   (2) the done callback runs on the context's thread, only for the latest thought, and
//       never after Stop or the player's destruction.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

#include "game/model/opponent.h"

namespace pebrio {

class TComputerPlayer {
 public:
  explicit TComputerPlayer(QObject* context);
  ~TComputerPlayer();
  TComputerPlayer(const TComputerPlayer&) = delete;
  TComputerPlayer& operator=(const TComputerPlayer&) = delete;

  // Starts choosing a move for position; done receives it later (from == 0: none).
  void Think(const TPosition& position, TOpponentSettings settings,
             std::function<void(TMove)> done);
  // Stops the thought in progress, if any; its move is dropped. Returns once the worker ended.
  void Stop();
  bool Thinking() const { return thinking_; }

 private:
  QObject* context_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  int generation_ = 0;  // counts thoughts; a late answer of an older one is dropped
  bool thinking_ = false;
};

}  // namespace pebrio
