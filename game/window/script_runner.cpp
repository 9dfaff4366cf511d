// Reading and performing script commands, and the JSON form of the game state.
#include "game/window/script_runner.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "controls/cute_button.h"
#include "game/window/board_controls.h"
#include "platform/text/json_text.h"

namespace pebrio {

QByteArray JsonString(const QString& text) {
  return QByteArray::fromStdString(platform::JsonString(text.toStdString()));
}

namespace {

// This is the limit the wait command allows for ComputerBusy to turn false.
constexpr int kWaitLimitMs = 30000;

template <typename F>
QByteArray JsonArray(int from, int to, F item) {
  QByteArray out = "[";
  for (int i = from; i <= to; ++i) {
    if (i > from) out += ",";
    out += item(i);
  }
  return out + "]";
}

QByteArray Int(int v) {
  return QByteArray::number(v);
}
QByteArray Bool(bool v) {
  return v ? "true" : "false";
}

}  // namespace

// Cues and message boxes become single JSON lines through out_. A zero take delay queues the
// computer's 石取り click for the next pass of the event loop instead of a visible pause.
TScriptRunner::TScriptRunner(std::function<void(const QByteArray&)> out) : out_(std::move(out)) {
  TForm4Hooks hooks;
  hooks.cue = [this](int cue) { out_("{\"cue\": " + Int(cue) + "}"); };
  hooks.message = [this](const QString& text) { out_("{\"msgbox\": " + JsonString(text) + "}"); };
  hooks.computerTakeDelayMs = 0;
  form_ = std::make_unique<TForm4>(std::move(hooks));
}

TScriptRunner::~TScriptRunner() = default;

// The board arrays are 1-based: points run from 1 to kPoints and stones from 1 to kStones. pending
// is 0-based, with kStonesPerSide entries. The last four arrays give each stone picture's image
// name, parent widget and position.
QByteArray TScriptRunner::StateJson() const {
  const TPebrioGame& g = form_->Game();
  const auto image = [this](int n) { return form_->StoneImage(n); };
  QByteArray s = "{\"state\": {";
  s += "\"stoneAt\": " + JsonArray(1, kPoints, [&](int p) { return Int(g.StoneAt[p]); });
  s += ", \"colourAt\": " + JsonArray(1, kPoints, [&](int p) { return Int(g.ColourAt[p]); });
  s += ", \"stonePoint\": " + JsonArray(1, kStones, [&](int n) { return Int(g.StonePoint[n]); });
  s += ", \"turn\": " + Int(g.Turn);
  s += ", \"firstPlayer\": " + Int(g.FirstPlayer);
  s += ", \"targetCount\": " + Int(g.TargetCount);
  s += ", \"maxDifference\": " + Int(g.MaxDifference);
  s += ", \"blackTaken\": " + Int(g.BlackTaken);
  s += ", \"whiteTaken\": " + Int(g.WhiteTaken);
  s += ", \"pendingCount\": " + Int(g.PendingCount);
  s += ", \"previousPoint\": " + Int(g.PreviousPoint);
  s += ", \"lastMovedStone\": " + Int(g.LastMovedStone);
  s += ", \"pending\": " +
       JsonArray(0, kStonesPerSide - 1, [&](int i) { return Int(g.PendingCaptures[i]); });
  s += ", \"label4\": " + JsonString(form_->TurnLine());
  s += ", \"status0\": " + JsonString(form_->StatusText(0));
  s += ", \"startEnabled\": " + Bool(form_->Button(1)->isEnabled());
  s += ", \"takeEnabled\": " + Bool(form_->Button(2)->isEnabled());
  // This is true only when all three boxes are enabled.
  s += ", \"settingsEnabled\": " + Bool(form_->ComboBox(1)->isEnabled() &&
                                        form_->ComboBox(2)->isEnabled() &&
                                        form_->ComboBox(3)->isEnabled());
  s += ", \"pictures\": " +
       JsonArray(1, kStones, [&](int n) { return JsonString(image(n)->PictureName()); });
  s += ", \"parents\": " + JsonArray(1, kStones, [&](int n) {
         return JsonString(image(n)->parentWidget()->objectName());
       });
  s += ", \"lefts\": " + JsonArray(1, kStones, [&](int n) { return Int(image(n)->x()); });
  s += ", \"tops\": " + JsonArray(1, kStones, [&](int n) { return Int(image(n)->y()); });
  return s + "}}";
}

bool TScriptRunner::RunLine(const QString& line, QString& error) {
  // Empty parts are skipped, so a blank or all-space line succeeds and does nothing.
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return true;
  const QString& command = words[0];
  QList<int> args;
  for (int i = 1; i < words.size(); ++i) {
    // The first word after drop is a control name and is not parsed. For "drop Panel3 10 20", args
    // is {10, 20}, so args[0] is X. Every other word must be an integer.
    if (command == QLatin1String("drop") && i == 1) continue;  // the control's name
    bool ok = false;
    args.append(words[i].toInt(&ok));
    if (!ok) {
      error = QStringLiteral("not a number: %1").arg(words[i]);
      return false;
    }
  }
  const auto expect = [&](int count) {
    // expect counts words rather than args, so drop's control name counts toward its 3.
    const int given = static_cast<int>(words.size()) - 1;
    if (given == count) return true;
    error = QStringLiteral("%1 takes %2 arguments").arg(command).arg(count);
    return false;
  };

  if (command == QLatin1String("first") || command == QLatin1String("target") ||
      command == QLatin1String("diff")) {
    if (!expect(1)) return false;
    // first drives box 3, target box 1 and diff box 2.
    const int number = command == QLatin1String("first")    ? 3
                       : command == QLatin1String("target") ? 1
                                                            : 2;
    QComboBox* box = form_->ComboBox(number);
    // The allowed range runs from -1 (typed text) to count - 1.
    if (args[0] < -1 || args[0] >= box->count()) {
      error = QStringLiteral("%1: no item %2").arg(command).arg(args[0]);
      return false;
    }
    // A disabled box is a silent success, with no output.
    if (!box->isEnabled()) return true;
    {
      // Signals are blocked only inside this scope. The box's own change signals stay quiet, and
      // its handler runs exactly once, explicitly, below.
      const QSignalBlocker block(box);
      if (args[0] >= 0) {
        box->setCurrentIndex(args[0]);
      } else {
        box->setEditText(QStringLiteral("?"));  // typed text that names no item
      }
    }
    if (number == 1) form_->ComboBox1Change();
    if (number == 2) form_->ComboBox2Change();
    if (number == 3) form_->ComboBox3Change();
    return true;
  }
  if (command == QLatin1String("start") || command == QLatin1String("take") ||
      command == QLatin1String("cancel")) {
    if (!expect(0)) return false;
    const int number = command == QLatin1String("start")  ? 1
                       : command == QLatin1String("take") ? 2
                                                          : 4;
    TCuteButton* button = form_->Button(number);
    // A disabled button makes start, take or cancel a silent success.
    if (button->isEnabled()) button->Click();
    return true;
  }
  if (command == QLatin1String("drag") || command == QLatin1String("move")) {
    if (!expect(command == QLatin1String("drag") ? 1 : 2)) return false;
    if (args[0] < 1 || args[0] > kStones) {
      error = QStringLiteral("no stone %1").arg(args[0]);
      return false;
    }
    // The result is ignored. After a refused press dragging_ stays false, so a following
    // DragDropOn returns at once.
    form_->Image1StartDrag(args[0]);
    if (command == QLatin1String("move")) {
      const int p = args[1];
      if (p < 1 || p > kPoints) {
        error = QStringLiteral("no point %1").arg(p);
        return false;
      }
      form_->DragDropOn(form_->Control(QStringLiteral("Shape1")),
                        QPoint(39 * ColumnOf(p) + 19, 39 * RowOf(p) + 19));
    }
    return true;
  }
  if (command == QLatin1String("drop")) {
    if (!expect(3)) return false;
    QWidget* control = form_->Control(words[1]);
    // The pattern allows Panel1 to Panel21 and Shape1, and the control must also exist. Being
    // static, the pattern is built once.
    static const QRegularExpression kDropTargets(
        QStringLiteral("^(Panel([1-9]|1[0-9]|2[01])|Shape1)$"));
    if (control == nullptr || !kDropTargets.match(words[1]).hasMatch()) {
      error = QStringLiteral("drop: no control %1").arg(words[1]);
      return false;
    }
    form_->DragDropOn(control, QPoint(args[0], args[1]));
    return true;
  }
  if (command == QLatin1String("computer")) {
    if (!expect(2)) return false;
    if (args[0] < 0 || args[0] > 2 || args[1] < 0 || args[1] >= kOpponentLevels) {
      error = QStringLiteral("computer: colour 0-2 and level 0-%1").arg(kOpponentLevels - 1);
      return false;
    }
    form_->SetComputer(args[0], args[1]);
    return true;
  }
  if (command == QLatin1String("wait")) {
    if (!expect(0)) return false;
    // The event loop runs meanwhile: the computer's move and take arrive through it.
    QElapsedTimer clock;
    clock.start();
    // Each pass processes pending events for up to 10 ms. That is how the worker's move callback
    // and the take timer get to run here.
    while (form_->ComputerBusy()) {
      if (clock.elapsed() > kWaitLimitMs) {
        error = QStringLiteral("wait: the computer did not move within %1 ms").arg(kWaitLimitMs);
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  if (command == QLatin1String("state")) {
    if (!expect(0)) return false;
    out_(StateJson());
    return true;
  }
  error = QStringLiteral("unknown command: %1").arg(command);
  return false;
}

// RunFile reads each line as UTF-8 and trims it. Lines are numbered from 1, blank lines included.
// The file stops at the first failure, with "path:line: error" and exit code 2. Output from
// earlier lines has already gone to out_.
int TScriptRunner::RunFile(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return 2;
  }
  int number = 0;
  while (!file.atEnd()) {
    ++number;
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (!RunLine(line, error)) {
      error = QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(error);
      return 2;
    }
  }
  return 0;
}

}  // namespace pebrio
