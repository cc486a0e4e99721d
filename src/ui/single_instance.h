// One running program per data folder.
//
// Two programs over the same "av.cfg" would each list the other's running tasks as unfinished
// and file them twice, so a second start hands over to the first instead: it asks the running
// program to bring its window to the front and ends.
//
// Ownership of a data folder is an exclusive flock() on a lock file in it. The kernel drops the
// lock with the process, however it ends, so a crashed or killed program never leaves a lock
// that blocks the next start. The holder listens on a local socket whose name is derived from the
// folder; a later start that finds the lock taken connects there and says "raise". The lock, not
// the socket, decides: a socket file left behind by a killed program is simply replaced.
#pragma once

#include <QString>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QLocalServer;
class QWidget;
QT_END_NAMESPACE

namespace zembra::ui {

inline constexpr char kInstanceLockFileName[] = "zembra.lock";

class SingleInstance {
 public:
  enum class Claim {
    kOwner,        // this program holds the folder
    kHandedOver,   // another program holds it and was asked to raise its window
    kUnreachable,  // another program holds it but did not answer
    kNoLock,       // the lock file cannot be made (the store's own error will say why)
  };

  // `data_folder` ends in "/". Nothing happens before Claim.
  explicit SingleInstance(const QString& data_folder);
  // Releases the lock and stops listening.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock, or hands over to the program holding it. Needs the application object.
  Claim ClaimFolder();
  // Called on the user-interface thread whenever a later start asks for the window. Only an
  // owner listens.
  void SetRaiseHandler(std::function<void()> handler) { raise_ = std::move(handler); }
  // Gives the folder up (the store is closed by then); runs once.
  void Release();

  // The local socket name for `data_folder`: the same for every start over that folder.
  static QString ServerName(const QString& data_folder);

 private:
  bool AskOwnerToRaise() const;
  void Listen();

  QString data_folder_;
  int lock_fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> raise_;
};

// Brings the program's windows to the front: `main_window` (may be null) out of its minimised
// state, and whatever modal dialog is open above it.
void RaiseApplicationWindows(QWidget* main_window);

}  // namespace zembra::ui
