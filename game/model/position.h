// TPosition: the board of ペブリオ reduced to what a search needs (colours on the 81 points,
// the point of the last move, the side to move and the taken counts), with the moves the rules
// allow and their captures. No Qt, no view: it copies cheaply and is safe on any thread.
//
// Invariants:
//   (1) Colour[0] is unused and always 0; Colour[p] is 0, 1 (black) or 2 (white).
//   (2) LegalMoves gives exactly the moves a drop would accept: straight along a row or column
//       over empty points only, onto an empty point, by a stone of the side to move.
//   (3) Play removes exactly the stones the capture scan marks, including the rule that a
//       run holding the stone moved just before is never captured, and counts them one by one
//       so that the end of the game is found as the take-stones handler finds it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/model/board.h"

namespace pebrio {

class TPebrioGame;

struct TMove {
  int from = 0;  // 1 to 81
  int to = 0;    // 1 to 81
  bool operator==(const TMove&) const = default;
};

struct TPosition {
  std::array<std::int8_t, kPoints + 1> Colour{};
  int PreviousPoint = 0;
  int Turn = kBlack;
  int BlackTaken = 0;
  int WhiteTaken = 0;
  int TargetCount = 10;
  int MaxDifference = 9;
  int Winner = kNoColour;  // set by Play when a take ends the game

  // The position of a running game. REQUIRES: no captured stones wait to be taken.
  static TPosition FromGame(const TPebrioGame& game);
  // The starting layout with the given settings.
  static TPosition Start(int firstPlayer, int targetCount, int maxDifference);

  // Appends every move the side to move may make (none once the game is won).
  void LegalMoves(std::vector<TMove>& out) const;
  // The points the move would capture, in the order the capture scan finds them; returns
  // their count. REQUIRES: the move is legal.
  int Captures(const TMove& move, std::array<int, kStonesPerSide>* points = nullptr) const;
  // Makes the move, takes the captured stones, passes the turn; returns the number captured.
  // REQUIRES: the move is legal.
  int Play(const TMove& move);
};

}  // namespace pebrio
