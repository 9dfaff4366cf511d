// The computer player in the main window: its menu, when it thinks, and how its move and its
// take reach the game through the same handlers a person's clicks and drags use.
#include <QActionGroup>
#include <QMenuBar>
#include <QTimer>

#include "controls/cute_button.h"
#include "game/window/form4.h"

namespace pebrio {

void TForm4::BuildComputerMenu() {
  QMenu* menu = menuBar()->addMenu(QStringLiteral("対戦"));
  menu->setObjectName(QStringLiteral("ComputerMenu"));
  auto* colours = new QActionGroup(this);
  const QString colourTexts[] = {QStringLiteral("二人で対戦"), QStringLiteral("コンピュータが黒"),
                                 QStringLiteral("コンピュータが白")};
  for (int colour = 0; colour < 3; ++colour) {
    QAction* action = menu->addAction(colourTexts[colour]);
    action->setObjectName(QStringLiteral("Computer%1").arg(colour));
    action->setCheckable(true);
    action->setChecked(colour == 0);
    colours->addAction(action);
    colourActions_.append(action);
    connect(action, &QAction::triggered, this,
            [this, colour] { SetComputer(colour, computerLevel_); });
  }
  menu->addSeparator();
  auto* levels = new QActionGroup(this);
  const QString levelTexts[] = {QStringLiteral("弱い"), QStringLiteral("普通"),
                                QStringLiteral("強い")};
  for (int level = 0; level < kOpponentLevels; ++level) {
    QAction* action = menu->addAction(levelTexts[level]);
    action->setObjectName(QStringLiteral("Level%1").arg(level));
    action->setCheckable(true);
    action->setChecked(level == computerLevel_);
    levels->addAction(action);
    levelActions_.append(action);
    connect(action, &QAction::triggered, this,
            [this, level] { SetComputer(computerColour_, level); });
  }
}

void TForm4::SetComputer(int colour, int level) {
  if (colour < 0 || colour > 2 || level < 0 || level >= kOpponentLevels) return;
  if (colour != computerColour_ || level != computerLevel_) {
    computer_.Stop();
    computerTaking_ = false;
  }
  computerColour_ = colour;
  computerLevel_ = level;
  colourActions_[colour]->setChecked(true);
  levelActions_[level]->setChecked(true);
  StartComputerIfDue();
}

bool TForm4::GameRunning() const {
  for (int n = 1; n <= kStones; ++n)
    if (game_.StonePoint[n] > 0) return true;
  return false;
}

void TForm4::StartComputerIfDue() {
  if (computerColour_ == 0 || game_.Turn != computerColour_ || game_.PendingCount > 0 ||
      !GameRunning() || ComputerBusy())
    return;
  TOpponentSettings settings;
  settings.level = computerLevel_;
  settings.budget = std::chrono::milliseconds(hooks_.computerBudgetMs);
  settings.seed = static_cast<std::uint32_t>(++computerMoves_);
  SetStatusText(" コンピュータが考えています。");
  computer_.Think(TPosition::FromGame(game_), settings,
                  [this](TMove move) { ComputerMoved(move); });
}

void TForm4::ComputerMoved(TMove move) {
  // The game may have changed hands while the worker thought; only a move still due counts.
  if (move.from == 0 || game_.Turn != computerColour_ || game_.PendingCount > 0 ||
      game_.ColourAt[move.from] != computerColour_) {
    SetStatusText(move.from == 0 ? " コンピュータは動かせる石がありません。" : "");
    return;
  }
  CancelDrag();  // a person's drag in progress is dropped
  computerMoving_ = true;
  if (Image1StartDrag(game_.StoneAt[move.from]))
    DragDropOn(Control(QStringLiteral("Shape1")),
               QPoint(kCell * ColumnOf(move.to) + kCell / 2, kCell * RowOf(move.to) + kCell / 2));
  computerMoving_ = false;
  if (game_.PendingCount == 0) return;
  // Its own capture: it presses 石取り after a pause that lets the marked stones be seen.
  computerTaking_ = true;
  QTimer::singleShot(hooks_.computerTakeDelayMs, this, [this] {
    if (!computerTaking_) return;  // Cancel or a change of players came first
    computerTaking_ = false;
    if (game_.PendingCount > 0 && cuteButton2_->isEnabled()) cuteButton2_->Click();
  });
}

}  // namespace pebrio
