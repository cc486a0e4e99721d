#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <string>

namespace zembra::ui {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
// The running program may still be starting (its lock taken, its socket not yet listening),
// or busy for a moment; a second start waits this long for it before giving up.
constexpr int kOwnerAnswerMilliseconds = 10000;
constexpr int kConnectAttemptMilliseconds = 500;
constexpr unsigned long kRetryPauseMilliseconds = 100;

}  // namespace

SingleInstance::SingleInstance(const QString& data_folder) : data_folder_(data_folder) {}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::ServerName(const QString& data_folder) {
  // Socket paths are short (108 bytes) and the folder may be long: a digest stands for it. The
  // user ID keeps two users with the same folder text apart.
  const QByteArray digest =
      QCryptographicHash::hash(QDir::cleanPath(data_folder).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(20);
  return QStringLiteral("zembra-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest));
}

SingleInstance::Claim SingleInstance::ClaimFolder() {
  QDir().mkpath(data_folder_);
  const std::string path = (data_folder_ + QLatin1String(kInstanceLockFileName)).toStdString();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Claim::kNoLock;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK) return Claim::kNoLock;
    return AskOwnerToRaise() ? Claim::kHandedOver : Claim::kUnreachable;
  }
  lock_fd_ = fd;
  // For a person looking at the folder: who holds it.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = write(fd, pid.data(), pid.size());
  }
  Listen();
  return Claim::kOwner;
}

void SingleInstance::Listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = ServerName(data_folder_);
  if (!server_->listen(name)) {
    // We hold the lock, so a socket file by that name was left by a program that was killed.
    QLocalServer::removeServer(name);
    server_->listen(name);
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) return;
        if (socket->readLine() != kRaiseRequest) {
          socket->disconnectFromServer();
          return;
        }
        if (raise_) raise_();
        socket->write(kRaiseAnswer);
        socket->flush();
      });
    }
  });
}

bool SingleInstance::AskOwnerToRaise() const {
  const QString name = ServerName(data_folder_);
  const QDeadlineTimer deadline(kOwnerAnswerMilliseconds);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(kConnectAttemptMilliseconds)) {
      socket.write(kRaiseRequest);
      if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
      while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
      }
      return socket.readLine() == kRaiseAnswer;
    }
    QThread::msleep(kRetryPauseMilliseconds);
  }
  return false;
}

void SingleInstance::Release() {
  server_.reset();
  if (lock_fd_ >= 0) {
    // Closing drops the lock; the file stays, so that no start ever races its creation.
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

void RaiseApplicationWindows(QWidget* main_window) {
  if (main_window != nullptr && main_window->isVisible()) {
    main_window->setWindowState((main_window->windowState() & ~Qt::WindowMinimized) |
                                Qt::WindowActive);
    main_window->raise();
    main_window->activateWindow();
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

}  // namespace zembra::ui
