#include "app/renderer_app.h"

#include <utility>

#include "app/custom_scheme.h"
#include "renderer/query_router_delegate.h"

namespace pellucid {

RendererApp::RendererApp() {
  AddRendererDelegates(delegates_);
  bridge_handler_ = new ScriptBridgeHandler();
}

RendererApp::RendererApp(RendererDelegateSet delegates)
    : delegates_(std::move(delegates)) {
  bridge_handler_ = new ScriptBridgeHandler();
}

RendererApp::~RendererApp() {
  // Reverse order of construction: the delegates existed before the handler.
  bridge_handler_ = nullptr;
  delegates_.clear();
}

CefRefPtr<RendererApp> RendererApp::CreateForTesting(
    RendererDelegateSet delegates) {
  return new RendererApp(std::move(delegates));
}

void RendererApp::OnRegisterCustomSchemes(
    CefRawPtr<CefSchemeRegistrar> registrar) {
  RegisterCustomSchemes(registrar);
}

CefRefPtr<CefRenderProcessHandler> RendererApp::GetRenderProcessHandler() {
  return this;
}

void RendererApp::OnWebKitInitialized() {
  for (const auto& delegate : delegates_) delegate->OnWebKitInitialized();
}

void RendererApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefDictionaryValue> extra_info) {
  for (const auto& delegate : delegates_)
    delegate->OnBrowserCreated(browser, extra_info);
}

void RendererApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (const auto& delegate : delegates_) delegate->OnBrowserDestroyed(browser);
}

CefRefPtr<CefLoadHandler> RendererApp::GetLoadHandler() {
  CefRefPtr<CefLoadHandler> handler;
  for (const auto& delegate : delegates_) {
    if (handler) break;
    handler = delegate->GetLoadHandler();
  }
  return handler;
}

void RendererApp::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
  for (const auto& delegate : delegates_)
    delegate->OnContextCreated(browser, frame, context);
  bridge_handler_->RegisterBridgeFunctions(browser, frame, context);
}

void RendererApp::OnContextReleased(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context) {
  for (const auto& delegate : delegates_)
    delegate->OnContextReleased(browser, frame, context);
  bridge_handler_->ForgetContext(context);
}

void RendererApp::OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefV8Context> context,
                                      CefRefPtr<CefV8Exception> exception,
                                      CefRefPtr<CefV8StackTrace> stackTrace) {
  for (const auto& delegate : delegates_) {
    delegate->OnUncaughtException(browser, frame, context, exception,
                                  stackTrace);
  }
}

void RendererApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefDOMNode> node) {
  for (const auto& delegate : delegates_)
    delegate->OnFocusedNodeChanged(browser, frame, node);
}

bool RendererApp::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
    CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
  bool handled = false;
  for (const auto& delegate : delegates_) {
    if (handled) break;
    handled = delegate->OnProcessMessageReceived(browser, frame, source_process,
                                                 message);
  }
  return handled;
}

}  // namespace pellucid
