#include "watchdog/UFrmVelmarCommStartup_Process.h"

#include <QProcess>

#include "common/velmarToolUnit.h"

namespace velmar {

bool WatchProcessOpsQt::ProcessExists(std::string_view exeName) {
  return velmar::ProcessExists(exeName);
}

bool WatchProcessOpsQt::KillProcess(std::string_view exeName) {
  return velmar::KillProcess(exeName);
}

bool WatchProcessOpsQt::StartProgram(const std::filesystem::path& exe,
                                     const std::filesystem::path& workDir, bool shown) {
  QProcess p;
  p.setProgram(QString::fromStdString(exe.string()));
  p.setWorkingDirectory(QString::fromStdString(workDir.string()));
  if (!shown) {
    // A console program started without a window has no terminal to talk to.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
  }
  return p.startDetached();
}

}  // namespace velmar
