#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace velmar {

// One running copy per name (the main window's caption). The first copy
// holds a lock file and listens on a local socket; a later copy asks it to
// show itself and is told to quit. A lock left by a copy that died does not
// block a new start.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const QString& name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this copy is the first. False when another copy holds the
  // name; that copy has then been asked to show itself.
  bool Acquire();
  bool Held() const { return held_; }

  // Lock file and socket name derived from the name (safe for any caption).
  QString LockFilePath() const;
  QString ServerName() const { return key_; }

 signals:
  // In the first copy: a later start asked this one to come to the front.
  void showRequested();

 private:
  void OnConnection();

  QString key_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  bool held_ = false;
};

}  // namespace velmar
