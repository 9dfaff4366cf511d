// The computer player's search. Scores are from the side to move's view: taken stones weigh
// 100 each, the room to move weighs 1 per move, and a won game weighs kWin less its depth so
// that a quicker win is preferred.
#include "game/model/opponent.h"

#include <algorithm>
#include <random>

namespace pebrio {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kWin = 1000000;
constexpr int kInfinity = 2 * kWin;

// Thrown inside the search when time is up or a stop was asked for; caught in ChooseMove.
struct TSearchStopped {};

int Material(const TPosition& pos) {
  // Stones of the other colour taken minus stones of one's own taken.
  const int lead = pos.WhiteTaken - pos.BlackTaken;
  return pos.Turn == kBlack ? lead : -lead;
}

int Mobility(const TPosition& pos, std::vector<TMove>& scratch) {
  scratch.clear();
  pos.LegalMoves(scratch);
  const int own = static_cast<int>(scratch.size());
  TPosition other = pos;
  other.Turn = OppositeColour(pos.Turn);
  scratch.clear();
  other.LegalMoves(scratch);
  return own - static_cast<int>(scratch.size());
}

class TSearch {
 public:
  TSearch(const TOpponentSettings& settings, TClock::time_point deadline)
      : settings_(settings), deadline_(deadline) {}

  // Negamax with alpha-beta; the moves that capture are tried first.
  int Search(const TPosition& pos, int depth, int ply, int alpha, int beta) {
    if ((++nodes_ & 255) == 0) CheckTime();
    if (pos.Winner != kNoColour) return pos.Winner == pos.Turn ? kWin - ply : -(kWin - ply);
    std::vector<TMove>& moves = Moves(ply);
    if (depth == 0) return 100 * Material(pos) + Mobility(pos, moves);
    moves.clear();
    pos.LegalMoves(moves);
    if (moves.empty()) return 100 * Material(pos);
    OrderMoves(pos, moves, ply);
    int best = -kInfinity;
    for (const TMove& move : moves) {
      TPosition next = pos;
      next.Play(move);
      const int score = -Search(next, depth - 1, ply + 1, -beta, -alpha);
      if (score > best) best = score;
      if (score > alpha) alpha = score;
      if (alpha >= beta) break;
    }
    return best;
  }

  // The best move at the root for a fixed depth; root moves are reordered best first.
  TMove Root(const TPosition& pos, std::vector<TMove>& moves, int depth, int& bestScore) {
    int alpha = -kInfinity;
    TMove best = moves.front();
    std::vector<std::pair<int, TMove>> scored;
    for (const TMove& move : moves) {
      TPosition next = pos;
      next.Play(move);
      const int score = -Search(next, depth - 1, 1, -kInfinity, -alpha);
      scored.push_back({score, move});
      if (score > alpha) {
        alpha = score;
        best = move;
      }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < moves.size(); ++i) moves[i] = scored[i].second;
    bestScore = alpha;
    return best;
  }

  void CheckTime() const {
    if (settings_.stop != nullptr && settings_.stop->load(std::memory_order_relaxed))
      throw TSearchStopped{};
    if (TClock::now() >= deadline_) throw TSearchStopped{};
  }

 private:
  std::vector<TMove>& Moves(int ply) {
    if (static_cast<int>(moves_.size()) <= ply) moves_.resize(ply + 1);
    return moves_[ply];
  }

  static void OrderMoves(const TPosition& pos, std::vector<TMove>& moves, int /*ply*/) {
    std::stable_partition(moves.begin(), moves.end(),
                          [&](const TMove& m) { return pos.Captures(m) > 0; });
  }

  const TOpponentSettings& settings_;
  TClock::time_point deadline_;
  std::vector<std::vector<TMove>> moves_;
  std::uint64_t nodes_ = 0;
};

// Level 0: the move that wins or captures the most; ties at random.
TMove Greedy(const TPosition& pos, const std::vector<TMove>& moves, std::mt19937& random) {
  int bestScore = -1;
  std::vector<TMove> best;
  for (const TMove& move : moves) {
    TPosition next = pos;
    const int captured = next.Play(move);
    const int score = next.Winner == pos.Turn ? 1000 : captured;
    if (score > bestScore) {
      bestScore = score;
      best.clear();
    }
    if (score == bestScore) best.push_back(move);
  }
  return best[std::uniform_int_distribution<size_t>(0, best.size() - 1)(random)];
}

}  // namespace

TOpponentResult ChooseMove(const TPosition& position, const TOpponentSettings& settings) {
  std::vector<TMove> moves;
  position.LegalMoves(moves);
  if (moves.empty()) return {};
  std::mt19937 random(settings.seed);
  std::shuffle(moves.begin(), moves.end(), random);  // equal moves are then chosen at random

  if (settings.level <= 0) {
    if (settings.stop != nullptr && settings.stop->load()) return {};
    return {Greedy(position, moves, random), 1};
  }

  const TClock::time_point start = TClock::now();
  const bool timed = settings.level >= 2;
  // The middle level searches a fixed two plies; it is given ample time for that. The
  // strongest keeps a twentieth of its budget back for unwinding and handing the move over.
  const TClock::time_point deadline =
      start + (timed ? settings.budget - settings.budget / 20 : std::chrono::milliseconds(60000));
  TSearch search(settings, deadline);
  TOpponentResult result{moves.front(), 0};
  const int maxDepth = timed ? 64 : 2;
  try {
    for (int depth = 1; depth <= maxDepth; ++depth) {
      const TClock::time_point began = TClock::now();
      int score = 0;
      result.move = search.Root(position, moves, depth, score);
      result.depth = depth;
      if (score >= kWin - 64 || score <= -(kWin - 64)) break;  // the outcome is known
      // A deeper search costs several times the last one: do not start what cannot finish.
      const auto spent = TClock::now() - began;
      if (timed && TClock::now() + 4 * spent > deadline) break;
    }
  } catch (const TSearchStopped&) {
    // The last finished depth stands; a stop asked from outside gives no move.
    if (settings.stop != nullptr && settings.stop->load()) return {};
  }
  return result;
}

}  // namespace pebrio
