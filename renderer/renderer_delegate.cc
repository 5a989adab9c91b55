#include "renderer/renderer_delegate.h"

#include "app/renderer_app.h"

namespace pellucid {

RendererDelegate::~RendererDelegate() = default;

void RendererDelegate::OnWebKitInitialized(CefRefPtr<RendererApp> app) {}

void RendererDelegate::OnBrowserCreated(
    CefRefPtr<RendererApp> app, CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefDictionaryValue> extra_info) {}

void RendererDelegate::OnBrowserDestroyed(CefRefPtr<RendererApp> app,
                                          CefRefPtr<CefBrowser> browser) {}

CefRefPtr<CefLoadHandler> RendererDelegate::GetLoadHandler(
    CefRefPtr<RendererApp> app) {
  return nullptr;
}

void RendererDelegate::OnContextCreated(CefRefPtr<RendererApp> app,
                                        CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefV8Context> context) {}

void RendererDelegate::OnContextReleased(CefRefPtr<RendererApp> app,
                                         CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {}

void RendererDelegate::OnUncaughtException(
    CefRefPtr<RendererApp> app, CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
    CefRefPtr<CefV8Exception> exception,
    CefRefPtr<CefV8StackTrace> stack_trace) {}

void RendererDelegate::OnFocusedNodeChanged(CefRefPtr<RendererApp> app,
                                            CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefDOMNode> node) {}

bool RendererDelegate::OnProcessMessageReceived(
    CefRefPtr<RendererApp> app, CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame, CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) {
  return false;
}

}  // namespace pellucid
