#include "common/qt/QtExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmar {

QtExecutor::QtExecutor() : target_(std::make_unique<QObject>()) {}

// Deleting the target drops its queued calls with it.
QtExecutor::~QtExecutor() = default;

void QtExecutor::Post(std::function<void()> task) {
  if (!task) return;
  QMetaObject::invokeMethod(
      target_.get(),
      [task = std::move(task)] {
        // An exception must not unwind through Qt's event loop.
        try {
          task();
        } catch (...) {
        }
      },
      Qt::QueuedConnection);
}

PumpHook QtEventPump() {
  return [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
}

}  // namespace velmar
