// Move generation and capture counting on TPosition. The walks mirror IsReachable and
// ScanCaptures of the game so that a search never plays a move the window would refuse.
#include "game/model/position.h"

#include "game/model/pebrio_game.h"

namespace pebrio {

namespace {

struct TStep {
  int delta;
  int rowStep;
  int columnStep;
};

// Up, down, left, right: the order of the capture scan.
constexpr TStep kSteps[] = {{-1, -1, 0}, {1, 1, 0}, {-9, 0, -1}, {9, 0, 1}};

// Whether the point one step from p in direction s is on the board.
bool HasNext(int p, const TStep& s) {
  const int row = RowOf(p) + s.rowStep;
  const int column = ColumnOf(p) + s.columnStep;
  return row >= 0 && row <= 8 && column >= 0 && column <= 8;
}

}  // namespace

TPosition TPosition::FromGame(const TPebrioGame& game) {
  TPosition pos;
  for (int p = 1; p <= kPoints; ++p) pos.Colour[p] = static_cast<std::int8_t>(game.ColourAt[p]);
  pos.PreviousPoint = game.PreviousPoint;
  pos.Turn = game.Turn;
  pos.BlackTaken = game.BlackTaken;
  pos.WhiteTaken = game.WhiteTaken;
  pos.TargetCount = game.TargetCount;
  pos.MaxDifference = game.MaxDifference;
  return pos;
}

TPosition TPosition::Start(int firstPlayer, int targetCount, int maxDifference) {
  TPosition pos;
  for (int n = 1; n <= kStones; ++n)
    pos.Colour[StartPointOf(n)] = static_cast<std::int8_t>(ColourOfStone(n));
  pos.Turn = firstPlayer;
  pos.TargetCount = targetCount;
  pos.MaxDifference = maxDifference;
  return pos;
}

void TPosition::LegalMoves(std::vector<TMove>& out) const {
  if (Winner != kNoColour || (Turn != kBlack && Turn != kWhite)) return;
  for (int from = 1; from <= kPoints; ++from) {
    if (Colour[from] != Turn) continue;
    for (const TStep& s : kSteps) {
      for (int p = from; HasNext(p, s) && Colour[p + s.delta] == kNoColour;) {
        p += s.delta;
        out.push_back({from, p});
      }
    }
  }
}

int TPosition::Captures(const TMove& move, std::array<int, kStonesPerSide>* points) const {
  const int mover = Colour[move.from];
  const int opponent = OppositeColour(mover);
  int count = 0;
  for (const TStep& s : kSteps) {
    if (!HasNext(move.to, s)) continue;
    int p = move.to + s.delta;
    if (p == move.from || Colour[p] != opponent) continue;
    int run[8];
    int length = 0;
    bool closed = false;
    bool exempt = false;
    for (;;) {
      if (p == move.from || Colour[p] == kNoColour) break;  // the source is empty after a move
      if (Colour[p] == mover) {
        closed = true;
        break;
      }
      run[length++] = p;
      exempt = exempt || p == PreviousPoint;
      if (!HasNext(p, s)) break;
      p += s.delta;
    }
    if (!closed || exempt) continue;
    for (int i = 0; i < length && count < kStonesPerSide; ++i) {
      if (points != nullptr) (*points)[count] = run[i];
      ++count;
    }
  }
  return count;
}

int TPosition::Play(const TMove& move) {
  const int mover = Colour[move.from];
  std::array<int, kStonesPerSide> taken{};
  const int count = Captures(move, &taken);
  Colour[move.from] = kNoColour;
  Colour[move.to] = static_cast<std::int8_t>(mover);
  for (int i = 0; i < count; ++i) {
    Colour[taken[i]] = kNoColour;
    int& counter = mover == kBlack ? WhiteTaken : BlackTaken;
    ++counter;
    const int lead = WhiteTaken - BlackTaken;
    if (counter == TargetCount || lead == MaxDifference || -lead == MaxDifference) {
      Winner = mover;  // the take that meets a condition ends the game at once
      break;
    }
  }
  PreviousPoint = move.to;
  Turn = OppositeColour(mover);
  return count;
}

}  // namespace pebrio
