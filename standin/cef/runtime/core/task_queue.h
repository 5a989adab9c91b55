// CEF's named threads of this process and their task queues: what
// CefPostTask, CefCurrentlyOn and CefTaskRunner answer.
//
// A thread becomes CEF's thread `id` (TID_RENDERER in a renderer, TID_UI in
// the simulated browser process) by holding the TaskQueue that
// TaskQueue::ForCurrentThread makes; every holder on that thread shares the
// one queue, and the thread stops being CEF's thread when the last holder
// lets go. The owner's event loop runs what is posted, in the order posted,
// with RunNext. CefPostTask may be called from any thread; a task posted
// from another thread runs at the owner's next turn of its loop (nothing
// wakes a loop that waits for input). Delayed tasks are not implemented.
#ifndef CEF_STANDIN_RUNTIME_CORE_TASK_QUEUE_H_
#define CEF_STANDIN_RUNTIME_CORE_TASK_QUEUE_H_

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "include/cef_task.h"

namespace cef_standin {

class TaskQueue {
 public:
  // The queue of CEF's thread `id` for the calling thread, made when none
  // exists. Null when `id` is another thread's already.
  static std::shared_ptr<TaskQueue> ForCurrentThread(CefThreadId id);

  // The queue of CEF's thread `id`, or null when no thread is `id` now.
  static std::shared_ptr<TaskQueue> Find(CefThreadId id);

  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  CefThreadId id() const { return id_; }
  bool BelongsToCurrentThread() const {
    return owner_ == std::this_thread::get_id();
  }

  // Any thread.
  void Post(CefRefPtr<CefTask> task);

  // Runs the oldest task; false when there was none. Owner thread only.
  bool RunNext();
  bool empty() const;

 private:
  TaskQueue(CefThreadId id, std::thread::id owner) : id_(id), owner_(owner) {}

  const CefThreadId id_;
  const std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<CefRefPtr<CefTask>> tasks_;
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_TASK_QUEUE_H_
