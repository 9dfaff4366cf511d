// The game executable's command line, run as a separate process without a display: what
// --help and --version print, and the status and message for options it does not accept.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace pebrio {
namespace {

struct TRun {
  int status = -1;
  QString out;
  QString err;
};

// Runs the game with arguments and no display of any kind.
TRun RunGame(const QStringList& arguments) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(PEBRIO_EXE), arguments);
  EXPECT_TRUE(process.waitForFinished(30000)) << "the game did not finish";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

TEST(CommandLine, HelpListsEveryOptionAndNeedsNoDisplay) {
  for (const QString& flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
    const TRun r = RunGame({flag});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: "))) << r.out.toStdString();
    for (const char* option :
         {"--help", "--version", "--script <FILE>", "--computer <COLOUR>", "--level <LEVEL>"})
      EXPECT_TRUE(r.out.contains(QString::fromLatin1(option))) << option;
    EXPECT_FALSE(r.err.contains(QStringLiteral("display"))) << r.err.toStdString();
  }
}

TEST(CommandLine, VersionPrintsNameAndNumber) {
  for (const QString& flag : {QStringLiteral("--version"), QStringLiteral("-v")}) {
    const TRun r = RunGame({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("ペブリオ 1.0\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
}

// Each wrong command line ends with status 2, nothing on standard output, and a message
// naming what was wrong followed by the pointer to --help.
struct TBadLine {
  QStringList arguments;
  const char* named;
};

TEST(CommandLine, WrongOptionsEndWithStatusTwo) {
  const TBadLine cases[] = {
      {{QStringLiteral("--bogus")}, "bogus"},
      {{QStringLiteral("-x")}, "x"},
      {{QStringLiteral("--script")}, "script"},  // its value is missing
      {{QStringLiteral("--computer"), QStringLiteral("red")}, "red"},
      {{QStringLiteral("--level"), QStringLiteral("3")}, "3"},
      {{QStringLiteral("--level"), QStringLiteral("two")}, "two"},
      {{QStringLiteral("stray")}, "stray"},
  };
  for (const TBadLine& c : cases) {
    const TRun r = RunGame(c.arguments);
    const std::string line = c.arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_TRUE(r.out.isEmpty()) << line;
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("pebrio: ")))
        << line << ": " << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.named))) << line;
    EXPECT_TRUE(r.err.contains(QStringLiteral("pebrio --help"))) << line;
  }
}

TEST(CommandLine, WithoutDisplayTheWindowIsNotOpened) {
  const TRun r = RunGame({QStringLiteral("--computer"), QStringLiteral("white")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains(QStringLiteral("DISPLAY"))) << r.err.toStdString();
}

}  // namespace
}  // namespace pebrio
