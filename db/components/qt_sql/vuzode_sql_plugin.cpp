// The Qt plugin of the QVUZODE driver: Qt finds it under sqldrivers/ of a plugin path
// (QT_PLUGIN_PATH, or the application's plugin folders) by the key in vuzode_sql_plugin.json.
#include <QSqlDriverPlugin>

#include "db/components/qt_sql/vuzode_sql_driver.h"

class TVUZODESqlDriverPlugin : public QSqlDriverPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QSqlDriverFactoryInterface_iid FILE "vuzode_sql_plugin.json")

 public:
  QSqlDriver* create(const QString& key) override {
    return key == QLatin1String("QVUZODE") ? new TVUZODESqlDriver() : nullptr;
  }
};

#include "vuzode_sql_plugin.moc"
