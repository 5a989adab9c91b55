#include "renderer/query_router_delegate.h"

#include <cstdint>

#include "include/cef_process_message.h"
#include "include/cef_shared_memory_region.h"
#include "include/cef_values.h"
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
// a text of nearly 2^64 units; and it only ever sends a success this way,
// which it checks, so a success byte other than 1 is one no router wrote.
bool IsRouterAnswerRegion(const CefRefPtr<CefSharedMemoryRegion>& region) {
  if (region->Size() < kRouterHeaderBytes) return false;
  const uint8_t success =
      static_cast<const uint8_t*>(region->Memory())[kRouterSuccessOffset];
  return success == 1;
}

// Whether the router can read `args` as one of its answers, as it reads
// them and checks their layout: the context and request ids, the success
// flag, then the text of a success, or the error code and the text of a
// failure, which has no more items than these.
bool IsRouterAnswerList(const CefRefPtr<CefListValue>& args) {
  if (args->GetSize() < 4 || args->GetType(0) != VTYPE_INT ||
      args->GetType(1) != VTYPE_INT || args->GetType(2) != VTYPE_BOOL) {
    return false;
  }
  if (args->GetBool(2)) return args->GetType(3) == VTYPE_STRING;
  return args->GetSize() == 5 && args->GetType(3) == VTYPE_INT &&
         args->GetType(4) == VTYPE_STRING;
}

// Whether `message`, named as the router's answers, is one that the router
// can read; it checks their layout, so a malformed one would stop a build
// with checks on.
bool IsRouterAnswer(const CefRefPtr<CefProcessMessage>& message) {
  if (CefRefPtr<CefListValue> args = message->GetArgumentList())
    return IsRouterAnswerList(args);
  CefRefPtr<CefSharedMemoryRegion> region = message->GetSharedMemoryRegion();
  return !region || !region->IsValid() || IsRouterAnswerRegion(region);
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
  // An answer the router can't read is still the router's, and is dropped
  // as the router drops answers it can't use.
  if (message && message->GetName() == query_message_name_ &&
      !IsRouterAnswer(message)) {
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
