// The game's start-up and shutdown order, read from the "pebrio.startup" trace of the real
// executable in script mode: the data module is created after the application title and before
// the main window, is destroyed after the window with its query never opened, creates no
// database folder, and the game's own output is the same with the trace on or off.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct TRun {
  int exitCode = -1;
  QByteArray out;
  QStringList trace;
};

TRun RunGame(const QString& folder, const QString& script, bool traced) {
  QProcess process;
  process.setWorkingDirectory(folder);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                     traced ? QStringLiteral("pebrio.startup.debug=true")
                            : QStringLiteral("pebrio.startup.debug=false"));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(PEBRIO_EXE), {QStringLiteral("--script"), script});
  EXPECT_TRUE(process.waitForFinished(30000)) << "the game did not finish";
  TRun run;
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  const QString prefix = QStringLiteral("pebrio.startup: ");
  for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split('\n')) {
    if (line.startsWith(prefix)) run.trace << line.mid(prefix.size());
  }
  return run;
}

TEST(StartupTrace, DataModuleLivesFromTitleToAfterTheWindow) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString script = folder.filePath(QStringLiteral("script.txt"));
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("start\nmove 1 11\nstate\n");
  }
  const TRun traced = RunGame(folder.path(), script, true);
  const TRun plain = RunGame(folder.path(), script, false);
  EXPECT_EQ(traced.exitCode, 0);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_FALSE(traced.out.isEmpty());
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_TRUE(plain.trace.isEmpty()) << plain.trace.join('\n').toStdString();
  const QStringList expected = {
      QStringLiteral("application title ペブリオ"),
      QStringLiteral("data module created: VUZODEQuery1 closed, unprepared"),
      QStringLiteral("main window created"),
      QStringLiteral("script ended"),
      QStringLiteral("destroying the data module: VUZODEQuery1 closed, unprepared"),
      QStringLiteral("data module destroyed"),
  };
  EXPECT_EQ(traced.trace, expected) << traced.trace.join('\n').toStdString();
  EXPECT_FALSE(QDir(folder.path()).exists(QStringLiteral("data")));
}

}  // namespace
