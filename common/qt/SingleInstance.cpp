#include "common/qt/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

#include "common/velmarLogUnit.h"

namespace velmar {

namespace {
const QByteArray kShowMessage = "show\n";
constexpr int kWaitMs = 1000;
}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
  // Captions hold Chinese text and blanks; the key is a plain file name, per
  // user so two users' sessions never block each other.
  const QByteArray digest =
      QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
  key_ = QStringLiteral("velmar-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

QString SingleInstance::LockFilePath() const {
  return QDir(QDir::tempPath()).filePath(key_ + QStringLiteral(".lock"));
}

bool SingleInstance::Acquire() {
  if (held_) return true;
  lock_ = std::make_unique<QLockFile>(LockFilePath());
  // Only a dead owner makes a lock stale, never its age: a kiosk runs for months.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    held_ = true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We own the lock, so a socket left behind by a crashed copy is stale.
    QLocalServer::removeServer(key_);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    if (!server_->listen(key_))
      DebugLog("单实例监听失败: " + server_->errorString().toStdString(), "SingleInstance");
    return true;
  }
  lock_.reset();
  QLocalSocket socket;
  socket.connectToServer(key_);
  if (socket.waitForConnected(kWaitMs)) {
    socket.write(kShowMessage);
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
  } else {
    DebugLog("程序已运行, 无法通知: " + socket.errorString().toStdString(), "SingleInstance");
  }
  return false;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
      while (peer->canReadLine()) {
        if (peer->readLine() == kShowMessage) emit showRequested();
      }
    });
  }
}

}  // namespace velmar
