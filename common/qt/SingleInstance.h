#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace velmar {

// One running copy per name (the main window's caption) and account. The
// first copy holds a lock file and listens on a local socket, both in the
// account's private folder (PrivateRunDir), so no other account can plant
// or take them; a later copy asks it to show itself and is told to quit. A
// lock left by a copy that died does not block a new start.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const QString& name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this copy is the first. False when another copy holds the
  // name (that copy has then been asked to show itself), or with Error()
  // set when no private folder could be had for the lock.
  bool Acquire();
  bool Held() const { return held_; }
  const QString& Error() const { return error_; }

  // Lock file and socket path, named after the name (safe for any caption)
  // in the private folder; empty until Acquire has found the folder.
  QString LockFilePath() const;
  QString ServerName() const;

 signals:
  // In the first copy: a later start asked this one to come to the front.
  void showRequested();

 private:
  void OnConnection();

  QString key_;
  QString dir_;
  QString error_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  bool held_ = false;
};

}  // namespace velmar
