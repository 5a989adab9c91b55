// The renderer thread's task queue in the stand-in libcef.dll: cef_post_task
// for TID_RENDERER, which is the main thread here, run between the events
// the renderer plays, as CEF's message loop runs them.
#ifndef PELLUCID_STANDIN_CEF_DLL_TASKS_H_
#define PELLUCID_STANDIN_CEF_DLL_TASKS_H_

namespace cef_dll {

// Runs the tasks posted so far, and those they post, in order.
void RunPendingTasks();

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_TASKS_H_
