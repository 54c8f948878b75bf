// velmarCommStartup: sits in the tray and keeps the kiosk (or the camera
// program, or the scale service) running.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/AppPaths.h"
#include "common/UMyUtils.h"
#include "common/qt/SingleInstance.h"
#include "common/velmarLogUnit.h"
#include "watchdog/UFrmVelmarCommStartup.h"
#include "watchdog/UFrmVelmarCommStartup_Process.h"
#include "watchdog/UFrmVelmarCommStartup_Watch.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8("【Velmar地磅服务V1.0.2】"));
  // The window lives hidden in the tray; closing a message box must not end
  // the program. Only "退出" does.
  QApplication::setQuitOnLastWindowClosed(false);

  velmar::SingleInstance instance(QString::fromUtf8("Velmar地磅服务"));
  const bool first = instance.Acquire();
  if (!first && instance.Error().isEmpty()) return 0;

  const std::filesystem::path ownDir = velmar::AppDir();
  velmar::InitLog(ownDir / "Log", velmar::DebugLayout::Watchdog);
  if (!first) {
    // Without the lock a second watchdog could start a second kiosk.
    const std::string why = "velmarCommStartup 无法启动: " + instance.Error().toStdString();
    velmar::ErrorLog(why);
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }

  try {
    velmar::WatchProcessOpsQt ops;
    const std::filesystem::path store = ownDir / "bin" / "FormLayout.ini";
    velmar::VelmarCommStartupWatch watch(
        velmar::velmarLog(), ops,
        [store](std::string_view section, std::string_view key, std::string& value, int mode) {
          return velmar::SettingValue(store, section, key, value, mode);
        });

    velmar::TFrmVelmarCommStartup::Options options;
    options.ownDir = ownDir;
    options.intervalMs = velmar::WatchIntervalMs(std::getenv("VELMAR_WATCHDOG_INTERVAL_MS"));
    velmar::TFrmVelmarCommStartup form(watch, options);
    QObject::connect(&instance, &velmar::SingleInstance::showRequested, &form,
                     &velmar::TFrmVelmarCommStartup::ShowRequested);
    QObject::connect(&form, &velmar::TFrmVelmarCommStartup::closedForGood, &app,
                     &QApplication::quit, Qt::QueuedConnection);
    form.ShowAtStart();
    return app.exec();
  } catch (const std::exception& e) {
    velmar::ErrorLog(std::string("velmarCommStartup: ") + e.what());
    return 1;
  }
}
