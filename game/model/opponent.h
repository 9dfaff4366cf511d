// TOpponent: the computer player's choice of a move on a TPosition. Plain C++: it may run on
// any thread, reads nothing but its arguments and stops early when asked to.
//
// Levels:
//   0 (弱い)   one-move look-ahead: a move that wins, else one that captures the most stones,
//              else any move; ties are broken at random.
//   1 (普通)   a two-ply search: its own captures against the opponent's best reply.
//   2 (強い)   iterative deepening alpha-beta within the time budget.
// Invariant: the move returned is one of position.LegalMoves(), or no move (from == 0) when
// there is none or the search was stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "game/model/position.h"

namespace pebrio {

constexpr int kOpponentLevels = 3;

struct TOpponentSettings {
  int level = 2;                            // 0 to 2
  std::chrono::milliseconds budget{500};    // time for one move at level 2
  std::uint32_t seed = 1;                   // breaks ties between equal moves
  const std::atomic<bool>* stop = nullptr;  // set from another thread to stop the thought
};

struct TOpponentResult {
  TMove move;     // from == 0: no move
  int depth = 0;  // plies searched to completion (level 2), else the level's fixed depth
};

TOpponentResult ChooseMove(const TPosition& position, const TOpponentSettings& settings);

}  // namespace pebrio
