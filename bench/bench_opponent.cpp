// Matches of the computer player (not run by CI): the strongest level against a random mover,
// a greedy capture-first mover (level 0) and the middle level, each move within a budget of
// 100 ms, at most 300 moves a game (a capped game is not won). Colours alternate between
// games; games run on two threads. Prints winrate_random, winrate_greedy, winrate_middle and
// move_ms_p95, the 95th percentile of the strongest level's thinking time per move over all
// matches. Games per match: PEBRIO_BENCH_GAMES (default 100 against the random and greedy
// movers, a fifth of it against the middle level).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "game/model/opponent.h"

namespace {

using pebrio::TMove;
using pebrio::TOpponentSettings;
using pebrio::TPosition;
using TClock = std::chrono::steady_clock;

constexpr int kMaxMoves = 300;
constexpr int kThreads = 2;

enum class TPlayer { Random, Greedy, Middle, Top };

struct TTimes {
  std::mutex lock;
  std::vector<double> ms;
};

TMove Choose(TPlayer player, const TPosition& pos, std::mt19937& random, int budgetMs,
             TTimes* times) {
  if (player == TPlayer::Random) {
    std::vector<TMove> moves;
    pos.LegalMoves(moves);
    if (moves.empty()) return {};
    return moves[std::uniform_int_distribution<size_t>(0, moves.size() - 1)(random)];
  }
  TOpponentSettings settings;
  settings.level = player == TPlayer::Greedy ? 0 : player == TPlayer::Middle ? 1 : 2;
  settings.budget = std::chrono::milliseconds(budgetMs);
  settings.seed = static_cast<std::uint32_t>(random());
  const TClock::time_point start = TClock::now();
  const TMove move = pebrio::ChooseMove(pos, settings).move;
  if (times != nullptr) {
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
    std::lock_guard<std::mutex> guard(times->lock);
    times->ms.push_back(ms);
  }
  return move;
}

// One game at the default settings (target 10, difference 9); true when top won.
bool TopWins(TPlayer other, int topColour, std::uint32_t seed, int budgetMs, TTimes* times) {
  std::mt19937 random(seed);
  TPosition pos = TPosition::Start(pebrio::kBlack, 10, 9);
  for (int move = 0; move < kMaxMoves && pos.Winner == pebrio::kNoColour; ++move) {
    const bool topMoves = pos.Turn == topColour;
    const TMove m =
        Choose(topMoves ? TPlayer::Top : other, pos, random, budgetMs, topMoves ? times : nullptr);
    if (m.from == 0) break;  // no move left: the game stops undecided
    pos.Play(m);
  }
  return pos.Winner == topColour;
}

double WinRate(TPlayer other, int games, int budgetMs, TTimes* times) {
  std::atomic<int> next{0};
  std::atomic<int> wins{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int g = next++; g < games; g = next++) {
        const int colour = g % 2 == 0 ? pebrio::kBlack : pebrio::kWhite;
        if (TopWins(other, colour, 1000u + static_cast<std::uint32_t>(g), budgetMs, times)) ++wins;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return games > 0 ? static_cast<double>(wins) / games : 0.0;
}

}  // namespace

int main() {
  const char* text = std::getenv("PEBRIO_BENCH_GAMES");
  const int games = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 100;
  TTimes times;
  std::printf("winrate_random %.2f\n", WinRate(TPlayer::Random, games, 100, &times));
  std::fflush(stdout);
  std::printf("winrate_greedy %.2f\n", WinRate(TPlayer::Greedy, games, 100, &times));
  std::fflush(stdout);
  std::printf("winrate_middle %.2f\n",
              WinRate(TPlayer::Middle, std::max(2, games / 5), 100, &times));
  std::fflush(stdout);
  std::vector<double>& ms = times.ms;
  std::sort(ms.begin(), ms.end());
  const double p95 = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  std::printf("move_ms_p95 %.1f\n", p95);
  return 0;
}
