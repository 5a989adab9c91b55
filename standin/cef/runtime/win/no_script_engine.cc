// The script API of the Windows stand-in, which has no script engine: the
// start-up it runs never creates a script context, so there is no current
// context, no function can be made, and the renderer side of the message
// router has nothing to attach to and no message to answer.

#include "include/cef_v8.h"
#include "include/wrapper/cef_message_router.h"

namespace cef_standin {
namespace {

// A router renderer side for a process that shows no page.
class PagelessRendererSide : public CefMessageRouterRendererSide {
 public:
  PagelessRendererSide() = default;
  PagelessRendererSide(const PagelessRendererSide&) = delete;
  PagelessRendererSide& operator=(const PagelessRendererSide&) = delete;

  int GetPendingCount(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefV8Context> context) override {
    return 0;
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {}
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {}
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    return false;  // none of the router's: it sent no query
  }

 private:
  IMPLEMENT_REFCOUNTING(PagelessRendererSide);
};

}  // namespace
}  // namespace cef_standin

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return nullptr; }

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(
    const CefString& name,
    CefRefPtr<CefV8Handler> handler) {
  return nullptr;  // CEF's answer outside a context
}

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(
    const CefMessageRouterConfig& config) {
  if (config.js_query_function.empty() || config.js_cancel_function.empty())
    return nullptr;
  return new cef_standin::PagelessRendererSide();
}
