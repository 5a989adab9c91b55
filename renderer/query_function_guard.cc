#include "renderer/query_function_guard.h"

#include <string>

#include "renderer/query_router_delegate.h"

namespace pellucid {
namespace {

// The members of the query object, and the router's texts for them.
constexpr char kRequest[] = "request";
constexpr char kOnSuccess[] = "onSuccess";
constexpr char kOnFailure[] = "onFailure";
constexpr char kPersistent[] = "persistent";
// What a guard function does when it stands in for a callback the page did
// not give: nothing.
constexpr char kNoCallback[] = "cefQueryNoCallback";

const cef_v8_propertyattribute_t kFunctionAttributes =
    static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                            V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                            V8_PROPERTY_ATTRIBUTE_DONTDELETE);

std::string MemberError(const char* member, const char* type) {
  return std::string("Invalid arguments; object member '") + member +
         "' must have type " + type;
}

// Whether script may go on in this context through its frame.
bool HasFrame(CefRefPtr<CefV8Context> context) {
  return context && context->IsValid() && context->GetBrowser() &&
         context->GetFrame();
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
    : query_(query),
      cancel_(cancel),
      query_name_(kQueryFunction),
      cancel_name_(kQueryCancelFunction),
      request_key_(kRequest),
      member_keys_{CefString(kOnSuccess), CefString(kOnFailure),
                   CefString(kPersistent)},
      no_callback_name_(kNoCallback) {}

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
  const bool is_query = name == query_name_;
  if (!is_query && name != cancel_name_) return true;  // kNoCallback
  if (!HasFrame(CefV8Context::GetCurrentContext())) {
    exception = name.ToString() + ": the frame of this function is gone";
    return true;
  }
  if (is_query) return Query(arguments, retval, exception);
  if (arguments.size() != 1 || !arguments[0]->IsInt()) {
    exception = "Invalid arguments; expecting a single integer";
    return true;
  }
  return CallRouter(cancel_, arguments, retval, exception);
}

bool QueryFunctionGuard::Query(const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
  if (arguments.size() != 1 || !arguments[0]->IsObject()) {
    exception = "Invalid arguments; expecting a single object";
    return true;
  }
  // Each member is read once, here: a getter runs once, and what it gave is
  // what the router sees.
  const CefRefPtr<CefV8Value> query = arguments[0];
  const CefRefPtr<CefV8Value> request = query->GetValue(request_key_);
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
    const bool right_type =
        value && (i < 2 ? value->IsFunction() : value->IsBool());
    if (!right_type) {
      exception = MemberError(kOptional[i].name, kOptional[i].type);
      return true;
    }
    members[i] = value;
  }
  // A getter may have detached the frame or released the context.
  if (!HasFrame(CefV8Context::GetCurrentContext())) {
    exception =
        std::string(kQueryFunction) + ": the frame of this function is gone";
    return true;
  }

  // Every member the router asks about is an own data property: what is
  // missing gets what missing means (no callback, not persistent).
  CefRefPtr<CefV8Value> clean = CefV8Value::CreateObject(nullptr, nullptr);
  if (!clean) {
    exception = std::string(kQueryFunction) + ": out of memory";
    return true;
  }
  for (int i = 0; i < 2; ++i) {
    if (!members[i])
      members[i] = CefV8Value::CreateFunction(no_callback_name_, this);
  }
  if (!members[2]) members[2] = CefV8Value::CreateBool(false);
  clean->SetValue(request_key_, request, V8_PROPERTY_ATTRIBUTE_NONE);
  for (int i = 0; i < 3; ++i) {
    clean->SetValue(member_keys_[i], members[i], V8_PROPERTY_ATTRIBUTE_NONE);
  }
  return CallRouter(query_, CefV8ValueList{clean}, retval, exception);
}

bool QueryFunctionGuard::CallRouter(CefRefPtr<CefV8Value> function,
                                    const CefV8ValueList& arguments,
                                    CefRefPtr<CefV8Value>& retval,
                                    CefString& exception) {
  if (!function) {
    exception = "the message router is not available";
    return true;
  }
  CefRefPtr<CefV8Value> result = function->ExecuteFunction(nullptr, arguments);
  if (result) {
    retval = result;
  } else {
    CefRefPtr<CefV8Exception> thrown =
        function->HasException() ? function->GetException() : nullptr;
    exception =
        thrown ? thrown->GetMessage() : CefString("the message router failed");
  }
  return true;
}

}  // namespace pellucid
