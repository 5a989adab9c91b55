// Bases for the stand-in's implementations of CEF's V8 classes
// (include/cef_v8.h): every pure virtual of a class is here, reporting that
// it is not implemented (see runtime/core/unimplemented.h) and returning the
// failure value that CEF documents for it. The runtime's classes and the test
// fakes derive from these and override what they honour, so a method that
// neither honours fails loudly in one place.
//
// Header-only and free of the script engine: builds that leave the engine out
// (the fakes in thread-sanitized builds) use it too. The classes hold no
// state and add no reference counting: a concrete class brings its own
// IMPLEMENT_REFCOUNTING.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_UNIMPLEMENTED_V8_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_UNIMPLEMENTED_V8_H_

#include <vector>

#include "include/cef_v8.h"
#include "runtime/core/unimplemented.h"

namespace cef_standin {
// Unimplemented receives only the result type and the method's name, so a report never shows the
// arguments of the call. With override on every method here, a signature that no longer matches
// cef_v8.h fails to compile instead of quietly becoming a new, uncalled method.
class UnimplementedV8Context : public CefV8Context {
 public:
  CefRefPtr<CefTaskRunner> GetTaskRunner() override {
    return Unimplemented<CefRefPtr<CefTaskRunner>>(
        "CefV8Context::GetTaskRunner");
  }
  // Code that checks validity first gets no further than this report, so a derived context meant
  // for such code has to override it before anything else.
  bool IsValid() override {
    return Unimplemented<bool>("CefV8Context::IsValid");
  }
  CefRefPtr<CefBrowser> GetBrowser() override {
    return Unimplemented<CefRefPtr<CefBrowser>>("CefV8Context::GetBrowser");
  }
  CefRefPtr<CefFrame> GetFrame() override {
    return Unimplemented<CefRefPtr<CefFrame>>("CefV8Context::GetFrame");
  }
  CefRefPtr<CefV8Value> GetGlobal() override {
    return Unimplemented<CefRefPtr<CefV8Value>>("CefV8Context::GetGlobal");
  }
  // Enter and Exit are used as a pair. A class that honours only Enter leaves the caller's
  // matching Exit to be reported.
  bool Enter() override { return Unimplemented<bool>("CefV8Context::Enter"); }
  bool Exit() override { return Unimplemented<bool>("CefV8Context::Exit"); }
  // The argument is not looked at, so a context compared with itself is reported as well.
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    return Unimplemented<bool>("CefV8Context::IsSame");
  }
  // Neither retval nor exception is written: both keep what the caller put in them, and only the
  // returned value tells that nothing ran.
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override {
    return Unimplemented<bool>("CefV8Context::Eval");
  }
};

// HasValue, DeleteValue, GetValue and SetValue are overloaded. A derived class that declares one
// form hides the others of that name from calls made through the derived type, while virtual calls
// through CefV8Value still reach them here. The forms of one name also share one report text, so a
// report does not tell a key call from an index call.
class UnimplementedV8Value : public CefV8Value {
 public:
  bool IsValid() override { return Unimplemented<bool>("CefV8Value::IsValid"); }
  // The type tests know nothing of each other. A fake for the number 5 that overrides IsInt alone
  // still has IsUInt and IsDouble reported when its user asks for them.
  bool IsUndefined() override {
    return Unimplemented<bool>("CefV8Value::IsUndefined");
  }
  bool IsNull() override { return Unimplemented<bool>("CefV8Value::IsNull"); }
  bool IsBool() override { return Unimplemented<bool>("CefV8Value::IsBool"); }
  bool IsInt() override { return Unimplemented<bool>("CefV8Value::IsInt"); }
  bool IsUInt() override { return Unimplemented<bool>("CefV8Value::IsUInt"); }
  bool IsDouble() override {
    return Unimplemented<bool>("CefV8Value::IsDouble");
  }
  bool IsDate() override { return Unimplemented<bool>("CefV8Value::IsDate"); }
  bool IsString() override {
    return Unimplemented<bool>("CefV8Value::IsString");
  }
  bool IsObject() override {
    return Unimplemented<bool>("CefV8Value::IsObject");
  }
  bool IsArray() override { return Unimplemented<bool>("CefV8Value::IsArray"); }
  bool IsArrayBuffer() override {
    return Unimplemented<bool>("CefV8Value::IsArrayBuffer");
  }
  bool IsFunction() override {
    return Unimplemented<bool>("CefV8Value::IsFunction");
  }
  bool IsPromise() override {
    return Unimplemented<bool>("CefV8Value::IsPromise");
  }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    return Unimplemented<bool>("CefV8Value::IsSame");
  }
  bool GetBoolValue() override {
    return Unimplemented<bool>("CefV8Value::GetBoolValue");
  }
  // The value getters do not consult the type tests above. ValueImpl, by contrast, tests its kind
  // first and quietly gives 0 here for a value that is not an integer.
  int32 GetIntValue() override {
    return Unimplemented<int32>("CefV8Value::GetIntValue");
  }
  uint32 GetUIntValue() override {
    return Unimplemented<uint32>("CefV8Value::GetUIntValue");
  }
  double GetDoubleValue() override {
    return Unimplemented<double>("CefV8Value::GetDoubleValue");
  }
  CefBaseTime GetDateValue() override {
    return Unimplemented<CefBaseTime>("CefV8Value::GetDateValue");
  }
  CefString GetStringValue() override {
    return Unimplemented<CefString>("CefV8Value::GetStringValue");
  }
  bool IsUserCreated() override {
    return Unimplemented<bool>("CefV8Value::IsUserCreated");
  }
  // HasException, GetException and ClearException describe one piece of state, so a class that
  // keeps exceptions has to override the three together to stay consistent.
  bool HasException() override {
    return Unimplemented<bool>("CefV8Value::HasException");
  }
  CefRefPtr<CefV8Exception> GetException() override {
    return Unimplemented<CefRefPtr<CefV8Exception>>("CefV8Value::GetException");
  }
  bool ClearException() override {
    return Unimplemented<bool>("CefV8Value::ClearException");
  }
  bool WillRethrowExceptions() override {
    return Unimplemented<bool>("CefV8Value::WillRethrowExceptions");
  }
  // ValueImpl overrides this but calls this body by its qualified name when rethrow is true, so a
  // change here also changes what the runtime's own values do.
  bool SetRethrowExceptions(bool rethrow) override {
    return Unimplemented<bool>("CefV8Value::SetRethrowExceptions");
  }
  bool HasValue(const CefString& key) override {
    return Unimplemented<bool>("CefV8Value::HasValue");
  }
  bool HasValue(int index) override {
    return Unimplemented<bool>("CefV8Value::HasValue");
  }
  bool DeleteValue(const CefString& key) override {
    return Unimplemented<bool>("CefV8Value::DeleteValue");
  }
  bool DeleteValue(int index) override {
    return Unimplemented<bool>("CefV8Value::DeleteValue");
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    return Unimplemented<CefRefPtr<CefV8Value>>("CefV8Value::GetValue");
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    return Unimplemented<CefRefPtr<CefV8Value>>("CefV8Value::GetValue");
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override {
    return Unimplemented<bool>("CefV8Value::SetValue");
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    return Unimplemented<bool>("CefV8Value::SetValue");
  }
  // This form carries no value, only access settings and attributes. v8_value.cc defines bodies
  // for the other two SetValue forms and not for this one.
  bool SetValue(const CefString& key, AccessControl settings,
                PropertyAttribute attribute) override {
    return Unimplemented<bool>("CefV8Value::SetValue");
  }
  // The vector is left as it was, not cleared, so entries the caller already had in it remain
  // after the call.
  bool GetKeys(std::vector<CefString>& keys) override {
    return Unimplemented<bool>("CefV8Value::GetKeys");
  }
  // Nothing stores the reference: it is dropped when the call ends, and GetUserData below has no
  // way to hand it back.
  bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) override {
    return Unimplemented<bool>("CefV8Value::SetUserData");
  }
  CefRefPtr<CefBaseRefCounted> GetUserData() override {
    return Unimplemented<CefRefPtr<CefBaseRefCounted>>(
        "CefV8Value::GetUserData");
  }
  int GetExternallyAllocatedMemory() override {
    return Unimplemented<int>("CefV8Value::GetExternallyAllocatedMemory");
  }
  // The change is not added to any total, so a class that tracks external memory overrides this
  // together with GetExternallyAllocatedMemory.
  int AdjustExternallyAllocatedMemory(int change_in_bytes) override {
    return Unimplemented<int>("CefV8Value::AdjustExternallyAllocatedMemory");
  }
  int GetArrayLength() override {
    return Unimplemented<int>("CefV8Value::GetArrayLength");
  }
  CefRefPtr<CefV8ArrayBufferReleaseCallback> GetArrayBufferReleaseCallback()
      override {
    return Unimplemented<CefRefPtr<CefV8ArrayBufferReleaseCallback>>(
        "CefV8Value::GetArrayBufferReleaseCallback");
  }
  bool NeuterArrayBuffer() override {
    return Unimplemented<bool>("CefV8Value::NeuterArrayBuffer");
  }
  CefString GetFunctionName() override {
    return Unimplemented<CefString>("CefV8Value::GetFunctionName");
  }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override {
    return Unimplemented<CefRefPtr<CefV8Handler>>(
        "CefV8Value::GetFunctionHandler");
  }
  // The two execute methods do not forward to each other here, whereas ValueImpl::ExecuteFunction
  // passes a null context on to ExecuteFunctionWithContext. A fake that overrides one of them
  // still has the other reported.
  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return Unimplemented<CefRefPtr<CefV8Value>>("CefV8Value::ExecuteFunction");
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override {
    return Unimplemented<CefRefPtr<CefV8Value>>(
        "CefV8Value::ExecuteFunctionWithContext");
  }
  // Resolving and rejecting are separate overrides: a fake promise that honours only the success
  // path has RejectPromise reported when the code under test takes its error path.
  bool ResolvePromise(CefRefPtr<CefV8Value> arg) override {
    return Unimplemented<bool>("CefV8Value::ResolvePromise");
  }
  bool RejectPromise(const CefString& error_message) override {
    return Unimplemented<bool>("CefV8Value::RejectPromise");
  }
};

// The accessors are independent of each other. A fake that supplies only GetMessage is enough for
// code that prints the message, but code that also prints the place of the error has GetLineNumber
// or GetScriptResourceName reported.
class UnimplementedV8Exception : public CefV8Exception {
 public:
  CefString GetMessage() override {
    return Unimplemented<CefString>("CefV8Exception::GetMessage");
  }
  CefString GetSourceLine() override {
    return Unimplemented<CefString>("CefV8Exception::GetSourceLine");
  }
  CefString GetScriptResourceName() override {
    return Unimplemented<CefString>("CefV8Exception::GetScriptResourceName");
  }
  int GetLineNumber() override {
    return Unimplemented<int>("CefV8Exception::GetLineNumber");
  }
  int GetStartPosition() override {
    return Unimplemented<int>("CefV8Exception::GetStartPosition");
  }
  int GetEndPosition() override {
    return Unimplemented<int>("CefV8Exception::GetEndPosition");
  }
  int GetStartColumn() override {
    return Unimplemented<int>("CefV8Exception::GetStartColumn");
  }
  int GetEndColumn() override {
    return Unimplemented<int>("CefV8Exception::GetEndColumn");
  }
};

// A usual walk asks GetFrameCount for the bound and then GetFrame for each index. Overriding the
// count alone therefore gives one report per frame: a count of 3 leads to three GetFrame reports.
class UnimplementedV8StackTrace : public CefV8StackTrace {
 public:
  bool IsValid() override {
    return Unimplemented<bool>("CefV8StackTrace::IsValid");
  }
  int GetFrameCount() override {
    return Unimplemented<int>("CefV8StackTrace::GetFrameCount");
  }
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
    return Unimplemented<CefRefPtr<CefV8StackFrame>>(
        "CefV8StackTrace::GetFrame");
  }
};

class UnimplementedV8StackFrame : public CefV8StackFrame {
 public:
  bool IsValid() override {
    return Unimplemented<bool>("CefV8StackFrame::IsValid");
  }
  CefString GetScriptName() override {
    return Unimplemented<CefString>("CefV8StackFrame::GetScriptName");
  }
  // There is no fallback from this to GetScriptName or back; a frame that has a single name to
  // give has to return it from both.
  CefString GetScriptNameOrSourceURL() override {
    return Unimplemented<CefString>(
        "CefV8StackFrame::GetScriptNameOrSourceURL");
  }
  CefString GetFunctionName() override {
    return Unimplemented<CefString>("CefV8StackFrame::GetFunctionName");
  }
  int GetLineNumber() override {
    return Unimplemented<int>("CefV8StackFrame::GetLineNumber");
  }
  int GetColumn() override {
    return Unimplemented<int>("CefV8StackFrame::GetColumn");
  }
  bool IsEval() override {
    return Unimplemented<bool>("CefV8StackFrame::IsEval");
  }
  bool IsConstructor() override {
    return Unimplemented<bool>("CefV8StackFrame::IsConstructor");
  }
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_UNIMPLEMENTED_V8_H_
