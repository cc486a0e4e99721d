// The engine's dispatcher for the Qt application: calls reach the user-interface thread as
// queued invocations on a context object that lives there.
//
// Every call is queued on one context object, so calls posted by one thread run in the order
// they were posted. The dispatcher drops what is still queued when it is destroyed: a call
// that was posted but has not run by then never runs (a waiter in RunAndWait returns), since
// what it would touch may be gone with the dispatcher's owner.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/dispatcher.h"

QT_BEGIN_NAMESPACE
class QObject;
class QThread;
QT_END_NAMESPACE

namespace zembra::app {

class QtDispatcher final : public engine::Dispatcher {
 public:
  // Serves the calling thread, which must run a Qt event loop for posted calls to run.
  QtDispatcher();
  // On the dispatcher's thread. Calls still queued are dropped.
  ~QtDispatcher() override;
  QtDispatcher(const QtDispatcher&) = delete;
  QtDispatcher& operator=(const QtDispatcher&) = delete;

  // From any thread. An exception escaping `call` is shown in the error box, since nobody
  // waits for it.
  void Post(std::function<void()> call) override;
  // From any thread; rethrows what `call` threw. Returns without running `call` when the
  // dispatcher is destroyed first.
  void RunAndWait(std::function<void()> call) override;

 private:
  // Queues `call` on the context object; false when the dispatcher is already going away.
  bool Queue(std::function<void()> call);

  // Shared with every queued call, which checks it before running: the context object may be
  // deleted later than the dispatcher when the last reference goes on another thread.
  std::shared_ptr<std::atomic<bool>> alive_;
  // Guarded by mutex_: set on construction, cleared by the destructor before it deletes the
  // object, so that a Post racing the destruction either queues on a live object or drops.
  mutable std::mutex mutex_;
  std::unique_ptr<QObject> context_;
  QThread* const thread_;  // the thread the calls run on
};

}  // namespace zembra::app
