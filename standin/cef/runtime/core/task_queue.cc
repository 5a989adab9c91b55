/*
 * Keeps a process-wide map from CEF thread ids to task queues and answers CEF's task calls from
 * it. A thread claims an id with ForCurrentThread and must keep the returned pointer, since the
 * map holds only weak ones. Posting finds the queue by id and appends under the queue's own mutex;
 * the owner takes tasks off with RunNext. A runner carries just an id, so its posts fail once the
 * queue is gone.
 */
#include "runtime/core/task_queue.h"

#include <map>
#include <utility>

#include "runtime/core/unimplemented.h"

namespace cef_standin {
namespace {

// The live queues by thread id. Entries are weak: a queue lives as long as
// its holders on the owner thread.
struct Registry {
  std::mutex mutex;
  std::map<CefThreadId, std::weak_ptr<TaskQueue>> queues;
};

Registry& TheRegistry() {
  // Allocated once and never freed, so a queue destroyed during process exit still finds the mutex
  // and map.
  static Registry* const registry = new Registry();
  return *registry;
}

class TaskRunnerImpl : public CefTaskRunner {
 public:
  explicit TaskRunnerImpl(CefThreadId id) : id_(id) {}

  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    auto* other = dynamic_cast<TaskRunnerImpl*>(that.get());
    return other && other->id_ == id_;
  }
  bool BelongsToCurrentThread() override { return CefCurrentlyOn(id_); }
  bool BelongsToThread(CefThreadId id) override { return id == id_; }
  bool PostTask(CefRefPtr<CefTask> task) override {
    return CefPostTask(id_, task);
  }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) override {
    return CefPostDelayedTask(id_, task, delay_ms);
  }

 private:
  const CefThreadId id_;

  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

}  // namespace

std::shared_ptr<TaskQueue> TaskQueue::ForCurrentThread(CefThreadId id) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // For a new id, operator[] adds an empty entry. Its lock() gives null, as for an expired queue,
  // so both cases go on to make a queue.
  std::weak_ptr<TaskQueue>& entry = registry.queues[id];
  if (std::shared_ptr<TaskQueue> existing = entry.lock()) {
    return existing->BelongsToCurrentThread() ? existing : nullptr;
  }
  std::shared_ptr<TaskQueue> queue(
      new TaskQueue(id, std::this_thread::get_id()));
  entry = queue;
  return queue;
}

std::shared_ptr<TaskQueue> TaskQueue::Find(CefThreadId id) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.queues.find(id);
  return it == registry.queues.end() ? nullptr : it->second.lock();
}

TaskQueue::~TaskQueue() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.queues.find(id_);
  // A new queue may have been stored under this id before the lock was taken; expired() is then
  // false and the new entry stays.
  if (it != registry.queues.end() && it->second.expired())
    registry.queues.erase(it);
}

void TaskQueue::Post(CefRefPtr<CefTask> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool TaskQueue::RunNext() {
  CefRefPtr<CefTask> task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Runs with the mutex released: the task may post to this same queue, and one thread can't lock
  // a std::mutex twice.
  task->Execute();
  return true;
}

bool TaskQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.empty();
}

}  // namespace cef_standin

bool CefCurrentlyOn(CefThreadId threadId) {
  std::shared_ptr<cef_standin::TaskQueue> queue =
      cef_standin::TaskQueue::Find(threadId);
  return queue && queue->BelongsToCurrentThread();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  std::shared_ptr<cef_standin::TaskQueue> queue =
      cef_standin::TaskQueue::Find(threadId);
  // A null task is refused here because RunNext calls Execute without a check.
  if (!queue || !task) return false;
  queue->Post(task);
  return true;
}

bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task,
                        int64 delay_ms) {
  return cef_standin::Unimplemented<bool>("CefPostDelayedTask");
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  // A thread that holds both ids gets the TID_UI runner; one that holds neither gets null.
  for (CefThreadId id : {TID_UI, TID_RENDERER}) {
    if (CefCurrentlyOn(id)) return new cef_standin::TaskRunnerImpl(id);
  }
  return nullptr;
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) {
  if (!cef_standin::TaskQueue::Find(threadId)) return nullptr;
  return new cef_standin::TaskRunnerImpl(threadId);
}
