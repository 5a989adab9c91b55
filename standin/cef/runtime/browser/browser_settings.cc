#include "runtime/browser/browser_settings.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "include/cef_app.h"
#include "runtime/core/task_queue.h"

namespace cef_standin {
namespace browser {
namespace {

struct Initialized {
  std::string subprocess_path;
  std::shared_ptr<TaskQueue> ui_tasks;  // makes the caller TID_UI
};

std::mutex& StateMutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

// Set while CEF is initialized.
std::unique_ptr<Initialized>& State() {
  static std::unique_ptr<Initialized>* const state =
      new std::unique_ptr<Initialized>;
  return *state;
}

}  // namespace

std::string SubProcessPath() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return State() ? State()->subprocess_path : std::string();
}

}  // namespace browser
}  // namespace cef_standin

// The browser process's start: the settings are kept (the sub-process
// executable is what the browser half starts), the application object is
// not used. CEF may be initialized once at a time, from a thread that is
// not another CEF thread already.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  using cef_standin::browser::State;
  std::lock_guard<std::mutex> lock(cef_standin::browser::StateMutex());
  if (State()) {
    std::fprintf(stderr, "cef stand-in: CefInitialize called twice\n");
    return false;
  }
  auto initialized = std::make_unique<cef_standin::browser::Initialized>();
  initialized->ui_tasks = cef_standin::TaskQueue::ForCurrentThread(TID_UI);
  if (!initialized->ui_tasks) {
    std::fprintf(stderr,
                 "cef stand-in: CefInitialize on a thread that is not the "
                 "one that is TID_UI\n");
    return false;
  }
  initialized->subprocess_path =
      CefString(&settings.browser_subprocess_path).ToString();
  State() = std::move(initialized);
  return true;
}

void CefShutdown() {
  std::lock_guard<std::mutex> lock(cef_standin::browser::StateMutex());
  cef_standin::browser::State().reset();
}
