#ifndef PELLUCID_APP_RENDERER_APP_H_
#define PELLUCID_APP_RENDERER_APP_H_

#include "bridge/script_bridge_handler.h"
#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "renderer/renderer_delegate.h"

namespace pellucid {

// The application object of a renderer process, and its render-process
// handler. It owns the process's renderer delegates and its one script
// bridge handler, offers every renderer event to the delegates in ascending
// address order, and has the bridge handler install the bridge functions in
// every new script context once the delegates have seen it, and forget a
// released context once they have seen it go.
//
// The delegate set and the bridge handler are fixed from the end of the
// constructor to the destructor, so dispatch needs no lock. Reference
// counted; CEF may take and release references on any thread, but calls
// every CefRenderProcessHandler operation on the renderer thread.
class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  // The product path: the delegates come from AddRendererDelegates.
  RendererApp();
  RendererApp(const RendererApp&) = delete;
  RendererApp& operator=(const RendererApp&) = delete;

  // Builds an app over `delegates` instead of the product's delegates.
  static CefRefPtr<RendererApp> CreateForTesting(RendererDelegateSet delegates);

  // CefApp:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

  // CefRenderProcessHandler:
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDictionaryValue> extra_info) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stackTrace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  const RendererDelegateSet& delegates_for_testing() const {
    return delegates_;
  }
  ScriptBridgeHandler* bridge_handler_for_testing() const {
    return bridge_handler_.get();
  }

 private:
  explicit RendererApp(RendererDelegateSet delegates);
  ~RendererApp() override;

  RendererDelegateSet delegates_;
  CefRefPtr<ScriptBridgeHandler> bridge_handler_;

  IMPLEMENT_REFCOUNTING(RendererApp);
};

}  // namespace pellucid

#endif  // PELLUCID_APP_RENDERER_APP_H_
