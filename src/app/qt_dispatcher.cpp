#include "app/qt_dispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <future>
#include <string>
#include <utility>

#include "media/reporting.h"

namespace zembra::app {
namespace {

// Nobody waits for a posted call, so its failure can only be shown.
void ReportEscaped(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& error) {
    media::ShowError(error.what());
  } catch (...) {
    media::ShowError("Unknown error");
  }
}

}  // namespace

QtDispatcher::QtDispatcher()
    : alive_(std::make_shared<std::atomic<bool>>(true)),
      context_(std::make_unique<QObject>()),
      thread_(QThread::currentThread()) {
  context_->setObjectName(QStringLiteral("QtDispatcher"));
}

QtDispatcher::~QtDispatcher() {
  std::unique_ptr<QObject> context;
  {
    std::lock_guard lock(mutex_);
    alive_->store(false);
    context = std::move(context_);
  }
  // Deleting the receiver discards the invocations queued on it, which releases their calls
  // (and any RunAndWait waiter) without running them. Another thread must leave the deletion
  // to the object's own.
  if (QThread::currentThread() != context->thread()) context.release()->deleteLater();
}

bool QtDispatcher::Queue(std::function<void()> call) {
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) return false;
  return QMetaObject::invokeMethod(
      context_.get(),
      [alive = alive_, call = std::move(call)] {
        if (alive->load()) call();
      },
      Qt::QueuedConnection);
}

void QtDispatcher::Post(std::function<void()> call) {
  Queue([call = std::move(call)] {
    try {
      call();
    } catch (...) {
      ReportEscaped(std::current_exception());
    }
  });
}

void QtDispatcher::RunAndWait(std::function<void()> call) {
  if (QThread::currentThread() == thread_) {
    call();
    return;
  }
  // The promise travels with the queued call: if the call is dropped unrun, the promise dies
  // with it and the waiter wakes with broken_promise.
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  const bool queued = Queue([&call, ran] {
    try {
      call();
      ran->set_value();
    } catch (...) {
      ran->set_exception(std::current_exception());
    }
  });
  if (!queued) return;
  // Only the queued copy may keep the promise alive, or a dropped call would never wake us.
  ran.reset();
  try {
    done.get();
  } catch (const std::future_error& error) {
    // Dropped with the dispatcher: the call did not run and never will.
    if (error.code() != std::future_errc::broken_promise) throw;
  }
}

}  // namespace zembra::app
