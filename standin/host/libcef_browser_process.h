// pellucid-host's browser process, built as the host application is: a CEF
// client on CEF's wrapper, over libcef.so's browser half. The renderer's
// process messages reach the client's OnProcessMessageReceived through CEF's
// C API, where CEF's browser-side message router (QueryRouter) answers the
// pages' queries from the rules; its answers go back through the frames
// that libcef handed it. What only a simulator needs (starting the
// sub-process, the steps, the reports) goes through libcef.so's test
// interface (test_api/cef_standin_test_browser.h).
//
// One object per sub-process, on the thread that plays CEF's TID_UI.
#ifndef STANDIN_HOST_LIBCEF_BROWSER_PROCESS_H_
#define STANDIN_HOST_LIBCEF_BROWSER_PROCESS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/query_router.h"
#include "host/router_client.h"
#include "host/query_rule.h"
#include "include/cef_client.h"
#include "runtime/browser/host_event.h"
#include "wire/wire_format.h"

typedef struct _cef_standin_test_browser_t cef_standin_test_browser_t;

namespace cef_standin {
namespace host {

class LibcefBrowserProcess {
 public:
  LibcefBrowserProcess();
  ~LibcefBrowserProcess();
  LibcefBrowserProcess(const LibcefBrowserProcess&) = delete;
  LibcefBrowserProcess& operator=(const LibcefBrowserProcess&) = delete;

  // The most timers one wait until idle lets run.
  static int MaxTimerRunsPerWait();

  // The router's rules for queries of this sub-process's pages.
  QueryRouter& router();
  // Answers the pending queries that `rule` matches; how many it answered.
  int AnswerPendingQueries(const QueryRule& rule);

  using ResourceHandler = std::function<std::optional<browser::FetchAnswer>(
      int browser_id, int64_t frame_id, const std::string& method,
      const std::string& url, const std::u16string& body)>;
  void set_resource_handler(ResourceHandler handler) {
    resource_handler_ = std::move(handler);
  }
  void set_event_listener(
      std::function<void(const browser::HostEvent&)> listener) {
    event_listener_ = std::move(listener);
  }
  // Each RunScript result: its sequence, flag (completed) and exception.
  void set_script_result_listener(
      std::function<void(const wire::Frame&)> listener) {
    script_result_listener_ = std::move(listener);
  }

  // As SubProcessHost's (runtime/browser/sub_process_host.h), between
  // CefInitialize, whose CefSettings.browser_subprocess_path is the
  // executable started, and CefShutdown. Only the launch options that
  // libcef's test interface takes are used: process_type, environment,
  // timeout_ms, stderr_line, answer_sent, stop_requested and stop_fd.
  bool Launch(const browser::LaunchOptions& options);
  uint32_t CreateBrowser(int browser_id);
  uint32_t DestroyBrowser(int browser_id);
  uint32_t CreateFrame(int browser_id, int64_t frame_id,
                       int64_t parent_frame_id, const std::string& name,
                       const std::string& url);
  uint32_t CreateContext(int64_t frame_id);
  uint32_t ReleaseContext(int64_t frame_id);
  uint32_t RunScript(int64_t frame_id, const std::u16string& code,
                     const std::string& script_url);
  uint32_t Navigate(int64_t frame_id, const std::string& url);
  uint32_t FocusElement(int browser_id, int64_t frame_id,
                        const std::u16string& selector);
  uint32_t ChangeFocus(int browser_id, std::optional<int64_t> frame_id,
                       wire::FocusNode node,
                       const std::string& description = std::string());
  uint32_t UserAction(int browser_id, int64_t frame_id,
                      const std::string& action,
                      const std::u16string& selector,
                      std::vector<std::u16string> arguments);
  uint32_t DetachFrame(int64_t frame_id);
  uint32_t SendProcessMessage(int browser_id, std::optional<int64_t> frame_id,
                              const wire::ProcessMessage& message);
  bool WaitUntilIdle();
  bool timers_capped() const;
  bool refused(uint32_t sequence) const;
  std::string refusal_reason(uint32_t sequence) const;
  browser::ExitStatus End(int exit_code);
  bool failed() const { return !error().empty(); }
  std::string error() const;
  bool hung() const;
  std::vector<std::string> warnings() const;

 private:
  struct Callbacks;

  CefRefPtr<RouterClient> client_;
  cef_standin_test_browser_t* process_ = nullptr;
  browser::LaunchOptions launch_;
  ResourceHandler resource_handler_;
  std::function<void(const browser::HostEvent&)> event_listener_;
  std::function<void(const wire::Frame&)> script_result_listener_;
  // The last fetch's answer, while libcef reads it.
  browser::FetchAnswer fetch_answer_;
  std::vector<const char*> fetch_headers_;
  // Messages that libcef's reports carried and that could not be read.
  std::vector<std::string> decode_warnings_;
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_LIBCEF_BROWSER_PROCESS_H_
