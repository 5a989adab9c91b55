#include "renderer/query_router_delegate.h"

#include "messages/host_messages.h"
#include "renderer/query_function_guard.h"

namespace pellucid {

QueryRouterDelegate::~QueryRouterDelegate() { router_ = nullptr; }

namespace {

// The header of a shared-memory answer of the router: two ints and a bool
// (then padding to 12 bytes).
constexpr size_t kRouterHeaderBytes = 12;
constexpr size_t kRouterSuccessOffset = 8;

// Whether the router can read `region` as one of its answers: it reads the
// header without looking at the region's size, and takes what follows as
// the text, so a shorter region would have it read past the region and copy
// a text of nearly 2^64 units; and it loads the success byte as a bool, so
// a byte other than 0 or 1 is one no router wrote.
bool IsRouterAnswerRegion(const CefRefPtr<CefSharedMemoryRegion>& region) {
  if (region->Size() < kRouterHeaderBytes) return false;
  const uint8_t success =
      static_cast<const uint8_t*>(region->Memory())[kRouterSuccessOffset];
  return success == 0 || success == 1;
}

}  // namespace

void QueryRouterDelegate::OnWebKitInitialized() {
  CefMessageRouterConfig config;
  config.js_query_function = kQueryFunction;
  config.js_cancel_function = kQueryCancelFunction;
  router_ = CefMessageRouterRendererSide::Create(config);
}

void QueryRouterDelegate::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefV8Context> context) {
  if (!router_) return;
  // The router's functions go onto a private object; the page gets the
  // guards in front of them (query_function_guard.h says why).
  CefRefPtr<CefV8Value> router_functions =
      CefV8Value::CreateObject(nullptr, nullptr);
  if (!router_functions) return;
  router_->OnContextCreated(
      browser, frame, new RouterInstallContext(context, router_functions));
  CefRefPtr<QueryFunctionGuard> guard =
      new QueryFunctionGuard(router_functions->GetValue(kQueryFunction),
                             router_functions->GetValue(kQueryCancelFunction));
  guard->Install(context->GetGlobal());
}

void QueryRouterDelegate::OnContextReleased(CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context) {
  if (router_) router_->OnContextReleased(browser, frame, context);
}

bool QueryRouterDelegate::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
    CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
  if (!router_) return false;
  // A shared-memory answer the router can't read is still the router's,
  // and is dropped as the router drops answers it can't use.
  if (message && message->GetName() == query_message_name_) {
    CefRefPtr<CefSharedMemoryRegion> region =
        message->GetSharedMemoryRegion();
    if (region && region->IsValid() && !IsRouterAnswerRegion(region))
      return true;
  }
  return router_->OnProcessMessageReceived(browser, frame, source_process,
                                           message);
}

void QueryRouterDelegate::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                               CefRefPtr<CefFrame> frame,
                                               CefRefPtr<CefDOMNode> node) {
  const bool editable = node && node->IsEditable();
  if (editable == editable_) return;

  CefRefPtr<CefFrame> target = frame;
  if (!target && browser) target = browser->GetMainFrame();
  if (!target) return;

  editable_ = editable;
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(messages::kFocusedNodeChanged);
  message->GetArgumentList()->SetBool(messages::kEditableIndex, editable);
  target->SendProcessMessage(PID_BROWSER, message);
}

void AddRendererDelegates(RendererDelegateSet& delegates) {
  delegates.insert(new QueryRouterDelegate());
}

}  // namespace pellucid
