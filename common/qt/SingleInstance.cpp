#include "common/qt/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <filesystem>
#include <string>

#include "common/AppPaths.h"
#include "common/velmarLogUnit.h"

namespace velmar {

namespace {
const QByteArray kShowMessage = "show\n";
constexpr int kWaitMs = 1000;
}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
  // Captions hold Chinese text and blanks; the key is a plain file name. The
  // folder is the account's own, so two accounts never block each other.
  const QByteArray digest =
      QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
  key_ = QStringLiteral("velmar-%1").arg(QString::fromLatin1(digest));
  std::string why;
  const std::filesystem::path dir = PrivateRunDir(&why);
  if (dir.empty())
    error_ = QString::fromStdString("无私有目录存放单实例锁: " + why);
  else
    dir_ = QString::fromStdString(dir.string());
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

QString SingleInstance::LockFilePath() const {
  return dir_.isEmpty() ? QString() : QDir(dir_).filePath(key_ + QStringLiteral(".lock"));
}

QString SingleInstance::ServerName() const {
  // A full path: a bare name would put the socket in the shared temporary folder.
  return dir_.isEmpty() ? QString() : QDir(dir_).filePath(key_ + QStringLiteral(".sock"));
}

bool SingleInstance::Acquire() {
  if (held_) return true;
  if (dir_.isEmpty()) return false;
  lock_ = std::make_unique<QLockFile>(LockFilePath());
  // Only a dead owner makes a lock stale, never its age: a kiosk runs for months.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    held_ = true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We own the lock, so a socket left behind by a crashed copy is stale.
    QLocalServer::removeServer(ServerName());
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    if (!server_->listen(ServerName()))
      DebugLog("单实例监听失败: " + server_->errorString().toStdString(), "SingleInstance");
    return true;
  }
  lock_.reset();
  QLocalSocket socket;
  socket.connectToServer(ServerName());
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
