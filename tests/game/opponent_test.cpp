// The computer player against the rules: positions reached by random play through the game's
// own handlers, every move the search proposes checked by the drop handler and the capture
// scan. The number of positions comes from PEBRIO_OPPONENT_POSITIONS (default 2000).
#include "game/model/opponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/model/pebrio_game.h"

namespace pebrio {
namespace {

// Counts refusals; everything else the rules show is ignored.
class QuietView : public TGameView {
 public:
  void PlayCue(int) override {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowPicture(int, TPicture) override {}
  void MoveStonePicture(int, int, int) override {}
  void SetStoneParent(int, TStoneParent) override {}
  void SetTurnLine(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
  void SetStartEnabled(bool) override {}
  void SetTakeEnabled(bool) override {}
  void SetSettingsEnabled(bool) override {}
  std::vector<std::string> messages;
};

int PositionCount() {
  const char* text = std::getenv("PEBRIO_OPPONENT_POSITIONS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 2000;
}

// Whether the game has ended: an end resets the board, leaving no stone on a point.
bool Ended(const TPebrioGame& game) {
  return std::all_of(game.StonePoint.begin(), game.StonePoint.end(), [](int p) { return p == 0; });
}

// The moves the drop handler accepts, found by asking IsReachable about every target.
std::set<std::pair<int, int>> ReachableMoves(TPebrioGame& game) {
  std::set<std::pair<int, int>> out;
  for (int stone = 1; stone <= kStones; ++stone) {
    if (game.StonePoint[stone] == 0 || ColourOfStone(stone) != game.Turn) continue;
    for (int target = 1; target <= kPoints; ++target) {
      game.SourcePoint = game.StonePoint[stone];
      game.TargetPoint = target;
      if (game.IsReachable()) out.insert({game.SourcePoint, target});
    }
  }
  return out;
}

// Makes the move as a person would: drag start, then a drop on the centre of the cell.
// Returns false when the rules refused it.
bool DragAndDrop(TPebrioGame& game, QuietView& view, const TMove& move) {
  const size_t before = view.messages.size();
  if (!game.Image1StartDrag(game.StoneAt[move.from]).goesOn) return false;
  game.Panel1DragDrop(TDropControl::Shape1, 39 * ColumnOf(move.to) + 19, 39 * RowOf(move.to) + 19);
  return view.messages.size() == before && game.StoneAt[move.from] == 0;
}

// Random games through the real handlers, with random settings and first player; calls
// visit(game) at every position where a move is due.
template <typename Visit>
void ForRandomPositions(int count, std::uint32_t seed, Visit visit) {
  std::mt19937 random(seed);
  QuietView view;
  TPebrioGame game(view);
  int visited = 0;
  while (visited < count) {
    game.FormCreate();
    game.ComboBox3Change(static_cast<int>(random() % 2));
    game.ComboBox1Change(static_cast<int>(random() % 6));
    game.ComboBox2Change(static_cast<int>(random() % 5));
    game.CuteButton1Click();
    for (int ply = 0; ply < 200 && visited < count; ++ply) {
      if (game.PendingCount > 0) game.CuteButton2Click();
      if (Ended(game)) break;
      visit(game, view);
      ++visited;
      const auto moves = ReachableMoves(game);
      if (moves.empty()) break;
      auto it = moves.begin();
      std::advance(it, random() % moves.size());
      ASSERT_TRUE(DragAndDrop(game, view, {it->first, it->second}));
    }
  }
}

TEST(Position, MovesAndCapturesAgreeWithTheHandlers) {
  ForRandomPositions(PositionCount() / 4, 11, [](TPebrioGame& game, QuietView& view) {
    const TPosition pos = TPosition::FromGame(game);
    std::vector<TMove> moves;
    pos.LegalMoves(moves);
    std::set<std::pair<int, int>> generated;
    for (const TMove& m : moves) generated.insert({m.from, m.to});
    ASSERT_EQ(generated.size(), moves.size()) << "a move was generated twice";
    ASSERT_EQ(generated, ReachableMoves(game));

    for (const TMove& m : moves) {
      TPebrioGame copy = game;
      ASSERT_TRUE(DragAndDrop(copy, view, m));
      std::array<int, kStonesPerSide> points{};
      const int count = pos.Captures(m, &points);
      ASSERT_EQ(count, copy.PendingCount);
      for (int i = 0; i < count; ++i) ASSERT_EQ(points[i], copy.PendingCaptures[i]);

      TPosition next = pos;
      ASSERT_EQ(next.Play(m), count);
      if (count > 0) copy.CuteButton2Click();
      if (next.Winner != kNoColour) {
        // The take that ended the game reset the board.
        ASSERT_EQ(copy.StonePoint[1], 0);
        ASSERT_EQ(next.Winner, OppositeColour(next.Turn));
        continue;
      }
      for (int p = 1; p <= kPoints; ++p) ASSERT_EQ(next.Colour[p], copy.ColourAt[p]) << p;
      ASSERT_EQ(next.Turn, copy.Turn);
      ASSERT_EQ(next.PreviousPoint, copy.PreviousPoint);
      ASSERT_EQ(next.BlackTaken, copy.BlackTaken);
      ASSERT_EQ(next.WhiteTaken, copy.WhiteTaken);
    }
  });
}

TEST(Opponent, EveryLevelPlaysOnlyMovesTheRulesAccept) {
  int seen[3] = {0, 0, 0};  // positions by colour to move
  int index = 0;
  ForRandomPositions(PositionCount(), 23, [&](TPebrioGame& game, QuietView& view) {
    const TPosition pos = TPosition::FromGame(game);
    // Level 0 everywhere; the searching levels on a share of the positions, to stay quick.
    const int levels = index++ % 16 == 0 ? kOpponentLevels : 1;
    for (int level = 0; level < levels; ++level) {
      TOpponentSettings settings;
      settings.level = level;
      settings.budget = std::chrono::milliseconds(3);
      settings.seed = static_cast<std::uint32_t>(index);
      const TOpponentResult result = ChooseMove(pos, settings);
      ASSERT_NE(result.move.from, 0) << "level " << level;
      TPebrioGame copy = game;
      ASSERT_TRUE(DragAndDrop(copy, view, result.move)) << "level " << level;
    }
    ++seen[game.Turn];
  });
  EXPECT_GT(seen[kBlack], 0);
  EXPECT_GT(seen[kWhite], 0);
}

TEST(Opponent, LowestLevelPlaysTheLargestCaptureItSees) {
  int withCapture = 0;
  ForRandomPositions(PositionCount(), 37, [&](TPebrioGame& game, QuietView&) {
    const TPosition pos = TPosition::FromGame(game);
    std::vector<TMove> moves;
    pos.LegalMoves(moves);
    int most = 0;
    bool canWin = false;
    for (const TMove& m : moves) {
      TPosition next = pos;
      most = std::max(most, next.Play(m));
      canWin = canWin || next.Winner != kNoColour;
    }
    TOpponentSettings settings;
    settings.level = 0;
    TPosition next = pos;
    const int taken = next.Play(ChooseMove(pos, settings).move);
    if (canWin) {
      ASSERT_EQ(next.Winner, pos.Turn);
    } else {
      ASSERT_EQ(taken, most);
    }
    withCapture += most > 0;
  });
  EXPECT_GT(withCapture, 0) << "no position offered a capture";
}

// Hand-made positions: black to move with one capture on offer, or a run the rule protects.
struct CaptureCase {
  const char* name;
  std::vector<std::pair<int, int>> stones;  // point, colour
  int previousPoint;
  TMove expected;  // from == 0: no capture may be made
};

TEST(Opponent, TakesOfferedCapturesAtEveryLevel) {
  // Point p = 9 * column + row + 1. White at 11 (column 1, row 1); black at 20 (column 2,
  // row 1) closes it from the right when a black stone reaches 2 (column 0, row 1).
  const CaptureCase cases[] = {
      {"one stone sandwiched", {{20, kBlack}, {11, kWhite}, {5, kBlack}, {80, kWhite}}, 80, {5, 2}},
      {"two stones in a column",
       {{41, kBlack}, {42, kWhite}, {43, kWhite}, {45, kBlack}, {60, kWhite}},
       60,
       {45, 44}},
  };
  for (const CaptureCase& c : cases) {
    for (int level = 0; level < kOpponentLevels; ++level) {
      TPosition pos;
      for (auto [point, colour] : c.stones) pos.Colour[point] = static_cast<std::int8_t>(colour);
      pos.Turn = kBlack;
      pos.PreviousPoint = c.previousPoint;
      TOpponentSettings settings;
      settings.level = level;
      settings.budget = std::chrono::milliseconds(50);
      TPosition next = pos;
      const TMove chosen = ChooseMove(pos, settings).move;
      EXPECT_GT(next.Play(chosen), 0) << c.name << ", level " << level;
    }
  }
}

TEST(Opponent, ProtectedRunIsNotCounted) {
  TPosition pos;
  pos.Colour[20] = kBlack;
  pos.Colour[11] = kWhite;  // the stone white moved last: its run is safe
  pos.Colour[5] = kBlack;
  pos.Turn = kBlack;
  pos.PreviousPoint = 11;
  EXPECT_EQ(pos.Captures({5, 2}), 0);
  pos.PreviousPoint = 0;
  EXPECT_EQ(pos.Captures({5, 2}), 1);
}

TEST(Opponent, StopAskedBeforeTheSearchGivesNoMove) {
  std::atomic<bool> stop{true};
  for (int level = 0; level < kOpponentLevels; ++level) {
    TOpponentSettings settings;
    settings.level = level;
    settings.stop = &stop;
    EXPECT_EQ(ChooseMove(TPosition::Start(kBlack, 10, 9), settings).move.from, 0) << level;
  }
}

// Whole games between two levels, each colour to each level, through the handlers.
TEST(Opponent, PlaysWholeGamesWithEitherColour) {
  for (int blackLevel = 0; blackLevel < kOpponentLevels; ++blackLevel) {
    QuietView view;
    TPebrioGame game(view);
    game.FormCreate();
    game.ComboBox1Change(0);  // target 5: short games
    game.CuteButton1Click();
    const int whiteLevel = (blackLevel + 1) % kOpponentLevels;
    int plies = 0;
    for (; plies < 300; ++plies) {
      if (game.PendingCount > 0) game.CuteButton2Click();
      if (Ended(game)) break;
      TOpponentSettings settings;
      settings.level = game.Turn == kBlack ? blackLevel : whiteLevel;
      settings.budget = std::chrono::milliseconds(5);
      settings.seed = static_cast<std::uint32_t>(plies);
      const TMove move = ChooseMove(TPosition::FromGame(game), settings).move;
      ASSERT_NE(move.from, 0);
      ASSERT_TRUE(DragAndDrop(game, view, move)) << "ply " << plies;
    }
    EXPECT_TRUE(Ended(game)) << "levels " << blackLevel << " and " << whiteLevel
                             << " did not finish within 300 moves";
  }
}

}  // namespace
}  // namespace pebrio
