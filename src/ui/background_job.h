// Long work of a window (a DVD scan, a probe of a slow file) on a thread of its own, so that
// the window keeps repainting; what the work found is handed back on the window's thread.
//
// One job runs at a time. The object waits for a job still running when it is destroyed, and
// a result that arrives after that is dropped, so the work must not touch the window itself:
// it fills values the completion then reads.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <thread>

namespace zembra::ui {

class BackgroundJob : public QObject {
  Q_OBJECT

 public:
  explicit BackgroundJob(QObject* parent = nullptr);
  ~BackgroundJob() override;

  // Runs `work` on the job's thread, then `done` on this object's thread with what `work`
  // threw (null when it returned). False, and nothing runs, while another job is running.
  bool Start(std::function<void()> work, std::function<void(std::exception_ptr)> done);
  bool Busy() const { return busy_; }

 signals:
  // True when a job starts; false once it has been delivered (and started no other).
  void busyChanged(bool busy);

 private:
  // Touched on this object's thread only; the worker receives copies of what it needs.
  std::thread thread_;
  bool busy_ = false;
};

}  // namespace zembra::ui
