// The computer player in the main window, driven through the script runner: it answers a
// person's move off the user-interface thread, takes its own captures, waits for the
// person's, cannot be dragged by the person, plays a whole game, and Cancel stops its thought.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "game/model/opponent.h"
#include "game/window/form4.h"
#include "game/window/script_runner.h"

namespace pebrio {
namespace {

class ComputerWindow : public ::testing::Test {
 protected:
  ComputerWindow() : runner([this](const QByteArray& line) { lines.append(line); }) {}

  void Run(const QString& line) {
    QString error;
    ASSERT_TRUE(runner.RunLine(line, error)) << line.toStdString() << ": " << error.toStdString();
  }
  // The messages shown since the last call.
  QStringList TakeMessages() {
    QStringList out;
    for (const QByteArray& line : lines) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.contains(QStringLiteral("msgbox"))) out.append(o[QStringLiteral("msgbox")].toString());
    }
    lines.clear();
    return out;
  }
  const TPebrioGame& Game() { return runner.Form().Game(); }
  bool Running() {
    for (int n = 1; n <= kStones; ++n)
      if (Game().StonePoint[n] > 0) return true;
    return false;
  }

  QList<QByteArray> lines;
  TScriptRunner runner;
};

TEST_F(ComputerWindow, AnswersThePersonsMoveWithEitherColour) {
  for (int colour : {kWhite, kBlack}) {
    Run(QStringLiteral("cancel"));
    Run(QStringLiteral("computer %1 0").arg(colour));
    Run(QStringLiteral("start"));  // black moves first
    if (colour == kWhite) Run(QStringLiteral("move 3 13"));
    Run(QStringLiteral("wait"));
    EXPECT_EQ(Game().Turn, OppositeColour(colour)) << colour;
    ASSERT_GT(Game().PreviousPoint, 0);
    EXPECT_EQ(Game().ColourAt[Game().PreviousPoint], colour);
    EXPECT_EQ(ColourOfStone(Game().LastMovedStone), colour);
    EXPECT_TRUE(TakeMessages().isEmpty());
  }
}

// A window of its own whose strongest level may think for 20 s: only a stop ends it sooner.
TEST(ComputerThought, RunsOffTheWindowsThreadAndCancelStopsIt) {
  TForm4Hooks hooks;
  hooks.cue = [](int) {};
  hooks.message = [](const QString&) {};
  hooks.computerBudgetMs = 20000;
  TForm4 form(hooks);
  form.SetComputer(kWhite, 2);
  form.CuteButton1Click();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(form.Image1StartDrag(3));
  form.DragDropOn(form.Control(QStringLiteral("Shape1")), QPoint(39 + 19, 3 * 39 + 19));
  ASSERT_EQ(form.Game().Turn, kWhite);
  EXPECT_LT(clock.elapsed(), 300) << "the person's move waited for the computer";
  ASSERT_TRUE(form.ComputerBusy());
  // The event loop keeps running while it thinks.
  bool ticked = false;
  QTimer::singleShot(20, [&] { ticked = true; });
  while (!ticked && clock.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(ticked);
  ASSERT_TRUE(form.ComputerBusy());

  clock.restart();
  form.CuteButton4Click();
  EXPECT_LT(clock.elapsed(), 500) << "Cancel waited for the thought to finish";
  EXPECT_FALSE(form.ComputerBusy());
  clock.restart();
  while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  for (int n = 1; n <= kStones; ++n) EXPECT_EQ(form.Game().StonePoint[n], 0) << n;
}

TEST_F(ComputerWindow, ThePersonCannotDragTheComputersStones) {
  Run(QStringLiteral("computer 1 0"));
  Run(QStringLiteral("first 1"));  // white, the person, moves first
  Run(QStringLiteral("start"));
  TakeMessages();
  Run(QStringLiteral("move 1 11"));
  EXPECT_EQ(TakeMessages(), QStringList{QStringLiteral("コンピュータの石は動かせません。")});
  EXPECT_EQ(Game().StonePoint[1], StartPointOf(1));
  EXPECT_FALSE(runner.Form().ComputerBusy()) << "the computer moved out of turn";
}

// A whole game, short settings: the person plays random moves and takes their own captures;
// the computer takes its own. Ends with a win message within 300 moves.
TEST_F(ComputerWindow, PlaysAWholeGameAgainstAPerson) {
  Run(QStringLiteral("target 0"));
  Run(QStringLiteral("computer 2 1"));
  Run(QStringLiteral("start"));
  TakeMessages();
  std::uint32_t seed = 5;
  for (int move = 0; move < 300 && Running(); ++move) {
    if (Game().Turn == kWhite) {
      if (Game().PendingCount > 0) {
        // The person captured: the computer waits until the person takes.
        QCoreApplication::processEvents();
        EXPECT_FALSE(runner.Form().ComputerBusy());
        Run(QStringLiteral("take"));
      }
      Run(QStringLiteral("wait"));
      if (Running()) {
        EXPECT_EQ(Game().PendingCount, 0) << "the computer left its capture";
      }
      continue;
    }
    ASSERT_EQ(Game().PendingCount, 0);
    TOpponentSettings person;
    person.level = 0;
    person.seed = ++seed;
    const TMove m = ChooseMove(TPosition::FromGame(Game()), person).move;
    ASSERT_NE(m.from, 0);
    Run(QStringLiteral("move %1 %2").arg(Game().StoneAt[m.from]).arg(m.to));
    ASSERT_EQ(Game().StoneAt[m.from], 0) << "the person's move was refused";
  }
  const QStringList messages = TakeMessages();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.back().endsWith(QStringLiteral("の勝ちです。")))
      << messages.back().toStdString();
  for (const QString& m : messages)
    EXPECT_TRUE(m.endsWith(QStringLiteral("の勝ちです。"))) << m.toStdString();
  EXPECT_FALSE(Running());
}

}  // namespace
}  // namespace pebrio
