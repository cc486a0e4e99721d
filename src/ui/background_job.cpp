/*
 * Runs one piece of work at a time on a thread of its own and delivers the outcome through a
 * queued call on this object's thread, where the finished thread is joined and busy_ cleared
 * before the completion runs.
 */
#include "ui/background_job.h"

#include <utility>

namespace zembra::ui {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
  if (thread_.joinable()) thread_.join();
}

bool BackgroundJob::Start(std::function<void()> work,
                          std::function<void(std::exception_ptr)> done) {
  if (busy_) return false;
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  emit busyChanged(true);
  thread_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Dropped by Qt when this object is gone by the time the call would run.
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done), failure] {
          if (thread_.joinable()) thread_.join();
          busy_ = false;
          done(failure);
          // When the completion started another job, busy_ is true again and no false is
          // signalled.
          if (!busy_) emit busyChanged(false);
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace zembra::ui
