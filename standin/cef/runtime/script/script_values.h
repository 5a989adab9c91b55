// Internal to the script runtime: the CefV8Value implementation and what it
// needs of the engine. Not for use outside standin/cef/runtime/script.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_VALUES_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_VALUES_H_

#include <js/RootingAPI.h>
#include <js/Value.h>
#include <jsapi.h>

#include <cstdint>
#include <memory>
#include <string>

#include "include/cef_v8.h"
#include "runtime/script/unimplemented_v8.h"

namespace cef_standin {

class ContextImpl;
class ValueImpl;

namespace script_internal {

// The JSContext of this thread's engine, or null.
JSContext* CurrentJSContext();
// The string's code units; empty (and no exception left pending) when they
// can't be read.
std::u16string CopyString(JSContext* cx, JSString* str);
// The live context an object belongs to, or null.
ContextImpl* ContextOfObject(JSObject* object);
CefRefPtr<CefV8Context> AsV8Context(ContextImpl* context);
bool IsContextValid(ContextImpl* context);
JSObject* GlobalOf(ContextImpl* context);
// The property key for `key`; false (with an exception pending) when it
// can't be made.
bool PropertyKey(JSContext* cx, const CefString& key, JS::MutableHandleId id);
// `context` as this engine's own, or null.
ContextImpl* AsContextImpl(CefRefPtr<CefV8Context> context);
void RegisterValue(ContextImpl* context, ValueImpl* value);
void UnregisterValue(ContextImpl* context, ValueImpl* value);
// Takes and describes the pending exception.
CefRefPtr<CefV8Exception> TakeException();
// Tells the host (and stderr) of an exception no script caught.
void ReportUncaught(ContextImpl* context, CefRefPtr<CefV8Exception> e);
// Tells the host (and stderr) of an exception that a CefV8Value operation
// caught, as CEF reports one that it catches with a verbose TryCatch: a
// console line "Uncaught " and the exception's message, then the exception
// as uncaught (OnUncaughtException).
void ReportCaught(ContextImpl* context, CefRefPtr<CefV8Exception> e);
// The live context of the realm that script runs in now, or null.
ContextImpl* CurrentContext();
// A function that calls `handler`'s Execute with `name`, in the current
// realm; null on failure.
JSObject* NewNativeFunction(JSContext* cx, const CefString& name,
                            CefRefPtr<CefV8Handler> handler);
// The handler and name behind a function made by NewNativeFunction.
CefRefPtr<CefV8Handler> HandlerOf(JSObject* function, CefString* name);

}  // namespace script_internal

// A script value, classified when wrapped: undefined, null, bool, int (a
// number that is a 32-bit signed integer by value), uint (a 32-bit unsigned
// integer by value), double (any other number), date, string, object. IsInt
// and IsUInt hold for both integer kinds and IsDouble for every number. The
// getters do not convert: they give 0, false or an empty string for a value
// of another kind. Objects, arrays, functions and dates hold a root into
// their context; releasing the context invalidates them, and so does asking
// on another thread. A string from script holds a root to the engine's
// string too, and its characters are copied only by GetStringValue (a type
// test copies nothing); it is valid on the engine's thread only, and when
// its context is released it keeps a copy of its characters and stays valid
// everywhere, as a string made with CreateString is. Symbols and BigInts are
// invalid values.
//
// An operation that runs script and throws keeps the exception for
// HasException and GetException until the next such operation. GetValue
// also reports it, as CEF does (a getter's exception reaches the console
// and OnUncaughtException); the others only keep it.
class ValueImpl : public UnimplementedV8Value {
 public:
  enum class Kind {
    kInvalid,
    kUndefined,
    kNull,
    kBool,
    kInt,
    kUInt,
    kDouble,
    kDate,
    kString,
    kObject,
  };

  // Classifies `value`, which must belong to the current realm.
  static CefRefPtr<ValueImpl> Wrap(JSContext* cx, JS::HandleValue value);
  static CefRefPtr<ValueImpl> Primitive(Kind kind);
  static CefRefPtr<ValueImpl> Bool(bool value);
  static CefRefPtr<ValueImpl> Number(double value);
  static CefRefPtr<ValueImpl> String(std::u16string value);
  // A string of script: rooted in the current realm's context, read later.
  static CefRefPtr<ValueImpl> ScriptString(JSContext* cx,
                                           JS::HandleValue value);

  // The value in the current realm; false when this value is invalid.
  bool ToJS(JSContext* cx, JS::MutableHandleValue out);
  // The object of an object, array, function or date that is still valid.
  JSObject* object() const;
  // Called when the value's context is released.
  // The reference that kept this object's context alive while it was
  // valid; the context hands these out when it is released, so that no
  // value of a released context keeps it.
  CefRefPtr<CefV8Context> TakeContextReference() {
    return std::move(context_ref_);
  }
  void Invalidate();

  // The list of the values that hold a root into one context, whose first
  // value is `*head`. The links live in the values, so that wrapping an
  // object allocates no list node.
  void LinkIntoContext(ValueImpl** head);
  void UnlinkFromContext(ValueImpl** head);

  // CefV8Value:
  bool IsValid() override;
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  bool IsInt() override { return kind_ == Kind::kInt || kind_ == Kind::kUInt; }
  bool IsUInt() override { return IsInt(); }
  bool IsDouble() override { return IsInt() || kind_ == Kind::kDouble; }
  bool IsDate() override { return kind_ == Kind::kDate; }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsObject() override { return kind_ == Kind::kObject; }
  bool IsArray() override { return IsObject() && is_array_; }
  bool IsArrayBuffer() override;
  bool IsFunction() override { return IsObject() && is_function_; }
  bool IsPromise() override;
  bool IsSame(CefRefPtr<CefV8Value> that) override;

  bool GetBoolValue() override { return IsBool() && bool_value_; }
  int32 GetIntValue() override;
  uint32 GetUIntValue() override;
  double GetDoubleValue() override;
  CefBaseTime GetDateValue() override;
  CefString GetStringValue() override;

  bool HasException() override { return last_exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return last_exception_; }
  bool ClearException() override {
    last_exception_ = nullptr;
    return true;
  }
  // Exceptions are never re-thrown: the default, and the only mode here.
  bool WillRethrowExceptions() override { return false; }
  bool SetRethrowExceptions(bool rethrow) override;
  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  // The accessor form fails loudly: no object here has an accessor.
  using UnimplementedV8Value::SetValue;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool GetKeys(std::vector<CefString>& keys) override;
  int GetArrayLength() override;
  // No buffer here was made by CreateArrayBuffer, so none has a callback.
  CefRefPtr<CefV8ArrayBufferReleaseCallback> GetArrayBufferReleaseCallback()
      override {
    return nullptr;
  }
  bool NeuterArrayBuffer() override;
  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override;
  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override;
  bool ResolvePromise(CefRefPtr<CefV8Value> arg) override;
  bool RejectPromise(const CefString& error_message) override;

 private:
  explicit ValueImpl(Kind kind) : kind_(kind) {}
  ~ValueImpl() override;

  // The JSContext when this is a valid object value, else null.
  JSContext* ObjectContext();
  // Starts an operation that may run script: forgets the last exception.
  // The JSContext as ObjectContext gives it.
  JSContext* BeginOperation();
  // Keeps the pending exception as this value's last one; returns false,
  // for the caller to return.
  bool KeepException();
  // KeepException, and the exception reported to `caller` (the context
  // that asked; this value's own when none) as CEF reports one caught with
  // a verbose TryCatch. An uncatchable one (out of memory) is only kept.
  void KeepAndReportException(ContextImpl* caller);
  // Settles this promise with `value` (fulfils it) or rejects it with it.
  bool SettlePromise(JSContext* cx, JS::HandleValue value, bool fulfil);

  Kind kind_;
  bool bool_value_ = false;
  uint32_t bits_ = 0;  // both integer kinds: the 32 bits
  double double_value_ = 0;
  std::u16string string_value_;  // strings made here, or kept on release
  bool is_array_ = false;
  bool is_function_ = false;
  ContextImpl* context_ = nullptr;       // objects: their context
  CefRefPtr<CefV8Context> context_ref_;  // keeps context_ alive
  // Objects and script strings: the root that keeps the object or string
  // alive, initialized while the value is valid.
  JS::PersistentRooted<JS::Value> root_;
  ValueImpl* previous_in_context_ = nullptr;
  ValueImpl* next_in_context_ = nullptr;
  CefRefPtr<CefV8Exception> last_exception_;

  IMPLEMENT_REFCOUNTING(ValueImpl);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_VALUES_H_
