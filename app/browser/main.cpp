// vuzode-browser: a small table browser for database folders of the engine, over the QVUZODE
// Qt SQL driver. Usage: vuzode-browser [--lang ja|en] [FOLDER]. The labels are Japanese
// (translations/vuzode_browser_ja.ts, built into the program); --lang en shows the English
// source texts, with the plural forms of translations/vuzode_browser_en.ts beside it.
#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "app/browser/browser_window.h"
#include "db/components/qt_sql/vuzode_sql_driver.h"

namespace {

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::fprintf(stderr,
                 "vuzode-browser needs a display, and none is set (DISPLAY is empty).\n"
                 "Run it under a virtual X server instead:\n"
                 "  xvfb-run -a build/bin/vuzode-browser FOLDER\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vuzode-browser"));

  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption language(QStringLiteral("lang"),
                                    QStringLiteral("language of the labels: ja (default) or en"),
                                    QStringLiteral("language"), QStringLiteral("ja"));
  parser.addOption(language);
  parser.addPositionalArgument(QStringLiteral("folder"),
                               QStringLiteral("the database folder to open"));
  parser.process(app);
  if (parser.positionalArguments().size() > 1) {
    std::fprintf(stderr, "vuzode-browser: at most one folder may be given\n");
    return 2;
  }

  const QString lang = parser.value(language);
  QTranslator labels;
  if (labels.load(QStringLiteral(":/i18n/vuzode_browser_") + lang)) {
    QApplication::installTranslator(&labels);
    // Dates and numbers in the views follow the labels' language.
    QLocale::setDefault(QLocale(lang));
  } else if (lang != QLatin1String("en")) {
    std::fprintf(stderr, "vuzode-browser: no labels for the language '%s'\n",
                 lang.toLocal8Bit().constData());
    return 2;
  }
  // Qt's own texts (the folder dialog's buttons) in the same language, where installed.
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_") + lang,
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);

  TVUZODESqlDriver::Register();
  TBrowserWindow window;
  window.show();
  if (!parser.positionalArguments().isEmpty()) window.OpenFolder(parser.positionalArguments()[0]);
  return app.exec();
}
