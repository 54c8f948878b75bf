/*
 * Describes a row of screens in a JSON file and points Qt's offscreen platform at it through
 * QT_QPA_PLATFORM. The variable is set last, so a file that cannot be opened or fully written
 * leaves the environment as it was.
 */
#include "common/qt/OffscreenDesktop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace velmar {

bool UseOffscreenDesktop(const std::vector<QSize>& screens, const QString& dir) {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  if (!chosen.isEmpty() && chosen != "offscreen") return false;
  QJsonArray list;
  // Left edge of the next screen: widths 1080 and 1920 give x 0 and then 1080, without gap or
  // overlap.
  int x = 0;
  for (QSize s : screens) {
    list.append(QJsonObject{{"name", QStringLiteral("%1x%2").arg(s.width()).arg(s.height())},
                            {"x", x},
                            {"y", 0},
                            {"width", s.width()},
                            {"height", s.height()},
                            {"logicalDpi", 96},
                            {"logicalBaseDpi", 96},
                            {"dpr", 1}});
    x += s.width();
  }
  QFile file(QDir(dir).filePath(QStringLiteral("offscreen-desktop.json")));
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray json = QJsonDocument(QJsonObject{{"screens", list}}).toJson();
  if (file.write(json) != json.size()) return false;
  // Closing flushes the buffered text, so Qt finds the whole description when it opens the file.
  file.close();
  const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(file.fileName());
  // Called before Qt starts, so before any thread.
  setenv("QT_QPA_PLATFORM", platform.constData(), 1);  // NOLINT(concurrency-mt-unsafe)
  return true;
}

}  // namespace velmar
