// The program's entry: the command line, the application object and title, the data module,
// then the main window and the message loop. The command line is read by a display-free
// QCoreApplication first, so that --help, --version and errors in the options answer without
// a display. "--script FILE" runs the window on the offscreen platform and performs the
// file's commands instead of waiting for a person.
//
// The logging category "pebrio.startup" (off by default; QT_LOGGING_RULES=
// "pebrio.startup.debug=true" turns it on) traces the steps of start-up and shutdown on
// standard error, so that their order can be checked without changing what the game shows.
//
// Exit statuses: 0 done, 1 no display, 2 a bad command line or script.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "db/components/data_module.h"
#include "db/components/ui/component_dialogs.h"
#include "game/window/form4.h"
#include "game/window/script_runner.h"
#include "platform/ui/font_substitutes.h"

Q_LOGGING_CATEGORY(lcStartup, "pebrio.startup", QtWarningMsg)

namespace {

constexpr const char* kVersion = "1.0";

// The data module for the life of the program: created before the main window, destroyed
// after it, each step traced.
class TDataModuleLife {
 public:
  TDataModuleLife() : module_(std::make_unique<pebrio::TDataModule1>()) {
    qCDebug(lcStartup).noquote() << "data module created:" << QueryState();
  }
  ~TDataModuleLife() {
    qCDebug(lcStartup).noquote() << "destroying the data module:" << QueryState();
    module_.reset();
    qCDebug(lcStartup) << "data module destroyed";
  }
  TDataModuleLife(const TDataModuleLife&) = delete;
  TDataModuleLife& operator=(const TDataModuleLife&) = delete;

 private:
  QString QueryState() const {
    const TVUZODEQuery& query = *module_->VUZODEQuery1;
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromStdString(query.Name()),
             query.Active() ? QStringLiteral("open") : QStringLiteral("closed"),
             query.Prepared() ? QStringLiteral("prepared") : QStringLiteral("unprepared"));
  }

  std::unique_ptr<pebrio::TDataModule1> module_;
};

// What the command line asks for, once it has been read.
struct TOptions {
  QString script;
  int computerColour = 0;  // 0 none, 1 black, 2 white
  int computerLevel = 2;
};

void Print(FILE* to, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
  std::fflush(to);
}

// Reads the command line. Returns the options, or an exit status when the program is done
// (help, version) or the line is wrong.
std::optional<TOptions> ReadCommandLine(int argc, char** argv, int& status) {
  // QCoreApplication may rearrange its arguments; the window's application gets the original.
  std::vector<char*> copy(argv, argv + argc);
  int copyCount = argc;
  QCoreApplication core(copyCount, copy.data());
  QCoreApplication::setApplicationName(QStringLiteral("pebrio"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("ペブリオ: 9 × 9 の盤で石をはさんで取る二人用のゲーム。"));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("使い方を表示して終了します。"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("バージョンを表示して終了します。"));
  const QCommandLineOption script(
      QStringLiteral("script"),
      QStringLiteral("画面を出さずに FILE のコマンドを実行し、結果を JSON で出力します。"),
      QStringLiteral("FILE"));
  const QCommandLineOption computer(
      QStringLiteral("computer"),
      QStringLiteral("COLOUR (black または white) をコンピュータが受け持ちます。"),
      QStringLiteral("COLOUR"));
  const QCommandLineOption level(
      QStringLiteral("level"),
      QStringLiteral("コンピュータの強さ: 0 弱い, 1 普通, 2 強い (既定 2)。"),
      QStringLiteral("LEVEL"));
  parser.addOptions({help, version, script, computer, level});

  const auto fail = [&](const QString& message) {
    Print(stderr,
          QStringLiteral("pebrio: %1\n「pebrio --help」で使い方を表示します。\n").arg(message));
    status = 2;
    return std::nullopt;
  };
  if (!parser.parse(QCoreApplication::arguments())) return fail(parser.errorText());
  if (parser.isSet(help)) {
    Print(stdout, parser.helpText());
    status = 0;
    return std::nullopt;
  }
  if (parser.isSet(version)) {
    Print(stdout, QStringLiteral("ペブリオ %1\n").arg(QString::fromLatin1(kVersion)));
    status = 0;
    return std::nullopt;
  }
  if (!parser.positionalArguments().isEmpty())
    return fail(QStringLiteral("余分な引数があります: %1")
                    .arg(parser.positionalArguments().join(QLatin1Char(' '))));

  TOptions options;
  options.script = parser.value(script);
  if (parser.isSet(computer)) {
    const QString colour = parser.value(computer);
    if (colour == QLatin1String("black")) {
      options.computerColour = 1;
    } else if (colour == QLatin1String("white")) {
      options.computerColour = 2;
    } else {
      return fail(
          QStringLiteral("--computer には black か white を指定してください: %1").arg(colour));
    }
  }
  if (parser.isSet(level)) {
    bool ok = false;
    options.computerLevel = parser.value(level).toInt(&ok);
    if (!ok || options.computerLevel < 0 || options.computerLevel > 2)
      return fail(QStringLiteral("--level には 0, 1, 2 のどれかを指定してください: %1")
                      .arg(parser.value(level)));
  }
  return options;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<TOptions> options = ReadCommandLine(argc, argv, status);
  if (!options) return status;

  const bool scripted = !options->script.isEmpty();
  if (scripted) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (!HasDisplay()) {
    std::fprintf(stderr,
                 "ペブリオ needs a display, and none is set (DISPLAY is empty).\n"
                 "Run it under a virtual X server instead, from the folder of the executable:\n"
                 "  cd build/bin && xvfb-run -a ./pebrio\n");
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ペブリオ"));
  QApplication::setApplicationDisplayName(QStringLiteral("ペブリオ"));
  QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
  qCDebug(lcStartup).noquote() << "application title" << QApplication::applicationDisplayName();
  pebrio::ui::InstallFontSubstitutes();
  InstallComponentDialogs();
  const TDataModuleLife dataModule;

  if (scripted) {
    pebrio::TScriptRunner runner([](const QByteArray& line) {
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    });
    qCDebug(lcStartup) << "main window created";
    runner.Form().SetComputer(options->computerColour, options->computerLevel);
    QString error;
    const int code = runner.RunFile(options->script, error);
    if (code != 0) std::fprintf(stderr, "pebrio: %s\n", error.toUtf8().constData());
    qCDebug(lcStartup) << "script ended";
    return code;
  }

  pebrio::TForm4 form;
  qCDebug(lcStartup) << "main window created";
  form.SetComputer(options->computerColour, options->computerLevel);
  form.show();
  const int code = QApplication::exec();
  qCDebug(lcStartup) << "message loop ended";
  return code;
}
