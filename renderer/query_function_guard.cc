#include "renderer/query_function_guard.h"

#include <string>
#include <utility>

#include "renderer/internal/query_object.h"
#include "renderer/query_router_delegate.h"

namespace pellucid {
namespace {

// The members of the query object, and the router's texts for them.
constexpr char kRequest[] = "request";
constexpr char kOnSuccess[] = "onSuccess";
constexpr char kOnFailure[] = "onFailure";
constexpr char kPersistent[] = "persistent";

const cef_v8_propertyattribute_t kFunctionAttributes =
    static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                            V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                            V8_PROPERTY_ATTRIBUTE_DONTDELETE);

std::string MemberError(const char* member, const char* type) {
  return std::string("Invalid arguments; object member '") + member +
         "' must have type " + type;
}

// The request id that the router never gives; cancelling it is false.
constexpr int kReservedRequestId = 0;

// Whether the router may send through this context's browser and frame.
bool HasFrame(const CefRefPtr<CefV8Context>& context) {
  return context && context->IsValid() && context->GetBrowser() &&
         context->GetFrame();
}

// The handler behind the router's two functions (one handler serves both),
// or null when they are not the router's.
CefRefPtr<CefV8Handler> RouterHandler(CefRefPtr<CefV8Value> query,
                                      CefRefPtr<CefV8Value> cancel) {
  if (!query || !cancel || !query->IsFunction() || !cancel->IsFunction())
    return nullptr;
  CefRefPtr<CefV8Handler> handler = query->GetFunctionHandler();
  return handler && handler == cancel->GetFunctionHandler() ? handler : nullptr;
}

std::string FrameGone(const char* function) {
  return std::string(function) + ": the frame of this function is gone";
}

}  // namespace

RouterInstallContext::RouterInstallContext(CefRefPtr<CefV8Context> context,
                                           CefRefPtr<CefV8Value> install_target)
    : context_(context), install_target_(install_target) {}

CefRefPtr<CefTaskRunner> RouterInstallContext::GetTaskRunner() {
  return context_->GetTaskRunner();
}
bool RouterInstallContext::IsValid() { return context_->IsValid(); }
CefRefPtr<CefBrowser> RouterInstallContext::GetBrowser() {
  return context_->GetBrowser();
}
CefRefPtr<CefFrame> RouterInstallContext::GetFrame() {
  return context_->GetFrame();
}
CefRefPtr<CefV8Value> RouterInstallContext::GetGlobal() {
  return install_target_;
}
bool RouterInstallContext::Enter() { return context_->Enter(); }
bool RouterInstallContext::Exit() { return context_->Exit(); }
bool RouterInstallContext::IsSame(CefRefPtr<CefV8Context> that) {
  return context_->IsSame(that);
}
bool RouterInstallContext::Eval(const CefString& code,
                                const CefString& script_url, int start_line,
                                CefRefPtr<CefV8Value>& retval,
                                CefRefPtr<CefV8Exception>& exception) {
  return context_->Eval(code, script_url, start_line, retval, exception);
}

QueryFunctionGuard::QueryFunctionGuard(CefRefPtr<CefV8Value> query,
                                       CefRefPtr<CefV8Value> cancel)
    : router_(RouterHandler(query, cancel)),
      query_name_(kQueryFunction),
      cancel_name_(kQueryCancelFunction),
      request_key_(kRequest),
      member_keys_{CefString(kOnSuccess), CefString(kOnFailure),
                   CefString(kPersistent)} {}

void QueryFunctionGuard::Install(CefRefPtr<CefV8Value> global) {
  if (!global) return;
  for (const char* name : {kQueryFunction, kQueryCancelFunction}) {
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(name, this);
    if (function) global->SetValue(name, function, kFunctionAttributes);
  }
}

bool QueryFunctionGuard::Execute(const CefString& name,
                                 CefRefPtr<CefV8Value> object,
                                 const CefV8ValueList& arguments,
                                 CefRefPtr<CefV8Value>& retval,
                                 CefString& exception) {
  if (internal::SameKey(name, query_name_))
    return Query(arguments, retval, exception);
  if (internal::SameKey(name, cancel_name_))
    return Cancel(arguments, retval, exception);
  return false;
}

bool QueryFunctionGuard::Query(const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
  // The router's checks, in its order and with its texts: none of them
  // needs the frame, so they hold for a function whose frame is gone too.
  if (arguments.size() != 1 || !arguments[0]->IsObject()) {
    exception = "Invalid arguments; expecting a single object";
    return true;
  }
  // Each member is read once, here: a getter runs once, and what it gave is
  // what the router sees.
  const CefRefPtr<CefV8Value>& query = arguments[0];
  CefRefPtr<CefV8Value> request = query->GetValue(request_key_);
  if (!request || !request->IsString()) {
    exception = std::string("Invalid arguments; object member '") + kRequest +
                "' is required and must have type string";
    return true;
  }
  CefRefPtr<CefV8Value> members[3];
  const struct {
    const char* name;
    const char* type;
  } kOptional[] = {{kOnSuccess, "function"},
                   {kOnFailure, "function"},
                   {kPersistent, "boolean"}};
  for (int i = 0; i < 3; ++i) {
    if (!query->HasValue(member_keys_[i])) continue;
    CefRefPtr<CefV8Value> value = query->GetValue(member_keys_[i]);
    // A getter that threw leaves no value, which the router would call a
    // method on: the guard says what the router says of a wrong type.
    const bool right_type =
        value && (i < 2 ? value->IsFunction() : value->IsBool());
    if (!right_type) {
      exception = MemberError(kOptional[i].name, kOptional[i].type);
      return true;
    }
    members[i] = std::move(value);
  }
  // Here the router sends through the calling context's browser and frame,
  // which a getter may have detached, or a kept function outlived.
  if (!HasFrame(CefV8Context::GetCurrentContext())) {
    exception = FrameGone(kQueryFunction);
    return true;
  }

  // The router is given the members that the page gave, and nothing else:
  // an object without a prototype whose members are its own data, so that
  // whatever it reads, it reads no getter and nothing inherited.
  CefV8ValueList router_arguments = TakeQueryArguments();
  auto* clean = static_cast<internal::QueryObject*>(router_arguments[0].get());
  clean->Set(request_key_, std::move(request));
  for (int i = 0; i < 3; ++i) {
    if (members[i]) clean->Set(member_keys_[i], std::move(members[i]));
  }
  CallRouter(query_name_, router_arguments, retval, exception);
  ReturnQueryArguments(std::move(router_arguments));
  return true;
}

CefV8ValueList QueryFunctionGuard::TakeQueryArguments() {
  // Taken, the spare list is left empty: a query that starts while this
  // one holds it (which the router, running no script, does not start)
  // makes its own.
  CefV8ValueList arguments;
  arguments.swap(spare_query_arguments_);
  if (arguments.empty()) arguments.push_back(new internal::QueryObject());
  return arguments;
}

void QueryFunctionGuard::ReturnQueryArguments(CefV8ValueList arguments) {
  // An object the router kept a reference to is left to it as it is.
  CefRefPtr<CefV8Value>& object = arguments[0];
  if (!object->HasOneRef()) return;
  static_cast<internal::QueryObject*>(object.get())->Clear();
  spare_query_arguments_ = std::move(arguments);
}

bool QueryFunctionGuard::Cancel(const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value>& retval,
                                CefString& exception) {
  if (arguments.size() != 1 || !arguments[0]->IsInt()) {
    exception = "Invalid arguments; expecting a single integer";
    return true;
  }
  // The router's reserved id: false, without a look at the context.
  if (arguments[0]->GetIntValue() == kReservedRequestId) {
    retval = CefV8Value::CreateBool(false);
    return true;
  }
  // For any other id the router asks the browser for its id, and sends
  // through the frame when the request is pending (which only the router
  // knows).
  if (!HasFrame(CefV8Context::GetCurrentContext())) {
    exception = FrameGone(kQueryCancelFunction);
    return true;
  }
  return CallRouter(cancel_name_, arguments, retval, exception);
}

bool QueryFunctionGuard::CallRouter(const CefString& name,
                                    const CefV8ValueList& arguments,
                                    CefRefPtr<CefV8Value>& retval,
                                    CefString& exception) {
  // The router's handler, called as its function would call it: in the
  // calling context, with the function's name. Its result and its
  // exception are the guard's.
  if (!router_ ||
      !router_->Execute(name, nullptr, arguments, retval, exception)) {
    exception = "the message router is not available";
  }
  return true;
}

}  // namespace pellucid
