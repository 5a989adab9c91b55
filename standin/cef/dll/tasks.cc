#include "tasks.h"

#include <cstring>  // before CEF's headers, whose strings use strlen
#include <deque>
#include <string>

#include "include/capi/cef_task_capi.h"
#include "objects.h"
#include "trace.h"

namespace cef_dll {
namespace {

std::deque<cef_task_t*>& Queue() {
  static auto* queue = new std::deque<cef_task_t*>();
  return *queue;
}

}  // namespace

void RunPendingTasks() {
  std::deque<cef_task_t*>& queue = Queue();
  while (!queue.empty()) {
    cef_task_t* task = queue.front();
    queue.pop_front();
    task->execute(task);
    LetGoApp(task);
  }
}

}  // namespace cef_dll

// The main thread is the renderer thread; the stand-in has no other.
CEF_EXPORT int cef_currently_on(cef_thread_id_t thread) {
  return thread == TID_RENDERER;
}

CEF_EXPORT int cef_post_task(cef_thread_id_t thread, cef_task_t* task) {
  cef_dll::HoldApp(task, "cef_task_t");
  if (!task) return 0;
  if (thread != TID_RENDERER) {
    cef_dll::PrintError("cef_post_task: the stand-in runs tasks on the "
                        "renderer thread only, not on thread " +
                        std::to_string(thread));
    cef_dll::LetGoApp(task);
    return 0;
  }
  // The queue keeps a reference of its own, as CEF's binds one; the one
  // handed over goes with the call.
  cef_dll::Queue().push_back(cef_dll::KeepApp(task, "cef_task_t"));
  cef_dll::LetGoApp(task);
  return 1;
}
