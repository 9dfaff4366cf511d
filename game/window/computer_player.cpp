// The worker thread of the computer player and the hand-back of its move.
#include "game/window/computer_player.h"

#include <QMetaObject>

namespace pebrio {

TComputerPlayer::TComputerPlayer(QObject* context) : context_(context) {}

TComputerPlayer::~TComputerPlayer() {
  Stop();
}

void TComputerPlayer::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  ++generation_;
  thinking_ = false;
}

void TComputerPlayer::Think(const TPosition& position, TOpponentSettings settings,
                            std::function<void(TMove)> done) {
  Stop();
  stop_ = false;
  thinking_ = true;
  settings.stop = &stop_;
  const int generation = generation_;
  worker_ = std::thread([this, position, settings, generation, done = std::move(done)] {
    const TMove move = ChooseMove(position, settings).move;
    // Queued: runs later on the context's thread, where generation_ is read and written.
    QMetaObject::invokeMethod(
        context_,
        [this, move, generation, done] {
          if (generation != generation_) return;  // stopped, or a newer thought began
          if (worker_.joinable()) worker_.join();
          thinking_ = false;
          done(move);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace pebrio
