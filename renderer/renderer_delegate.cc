#include "renderer/renderer_delegate.h"

namespace pellucid {

RendererDelegate::~RendererDelegate() = default;

void RendererDelegate::OnWebKitInitialized() {}

void RendererDelegate::OnBrowserCreated(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefDictionaryValue> extra_info) {}

void RendererDelegate::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}

CefRefPtr<CefLoadHandler> RendererDelegate::GetLoadHandler() { return nullptr; }

void RendererDelegate::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefV8Context> context) {}

void RendererDelegate::OnContextReleased(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {}

void RendererDelegate::OnUncaughtException(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
    CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
    CefRefPtr<CefV8StackTrace> stack_trace) {}

void RendererDelegate::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefDOMNode> node) {}

bool RendererDelegate::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
    CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
  return false;
}

}  // namespace pellucid
