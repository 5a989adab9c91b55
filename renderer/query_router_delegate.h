#ifndef PELLUCID_RENDERER_QUERY_ROUTER_DELEGATE_H_
#define PELLUCID_RENDERER_QUERY_ROUTER_DELEGATE_H_

#include <string>

#include "include/wrapper/cef_message_router.h"
#include "renderer/renderer_delegate.h"

namespace pellucid {

// The page query functions of the message router.
inline constexpr char kQueryFunction[] = "cefQuery";
inline constexpr char kQueryCancelFunction[] = "cefQueryCancel";

// The renderer delegate of the process. It runs the renderer side of the
// message router (so pages can call cefQuery and cefQueryCancel), and tells
// the browser process each time the focused node turns from non-editable to
// editable or back.
//
// One per renderer process; every operation runs on the renderer thread.
// The editability flag is shared by every browser and frame of the process.
class QueryRouterDelegate : public RendererDelegate {
 public:
  QueryRouterDelegate() = default;
  QueryRouterDelegate(const QueryRouterDelegate&) = delete;
  QueryRouterDelegate& operator=(const QueryRouterDelegate&) = delete;

  // Creates the router; a second call replaces it.
  void OnWebKitInitialized() override;
  // The context and message operations pass their arguments to the router.
  // Before OnWebKitInitialized there is none: they then do nothing and a
  // message is not handled.
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;
  // Sends the new editability through `frame`, or through the browser's main
  // frame when CEF gives none. When neither can carry it, the change is not
  // recorded, so the next change still reports the right value.
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;

  CefMessageRouterRendererSide* router_for_testing() const {
    return router_.get();
  }

 private:
  ~QueryRouterDelegate() override;

  bool editable_ = false;
  CefRefPtr<CefMessageRouterRendererSide> router_;
  // The name of the router's answers ("cefQueryMsg").
  const CefString query_message_name_ =
      std::string(kQueryFunction) + "Msg";

  IMPLEMENT_REFCOUNTING(QueryRouterDelegate);
};

// Adds the renderer delegates of the process to the empty `delegates`.
void AddRendererDelegates(RendererDelegateSet& delegates);

}  // namespace pellucid

#endif  // PELLUCID_RENDERER_QUERY_ROUTER_DELEGATE_H_
