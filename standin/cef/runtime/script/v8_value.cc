/*
 * Implements CefV8Value on SpiderMonkey. A value is either plain C++ data or an engine value held
 * by a root and registered with its context. Wrap turns what the engine hands over into a
 * ValueImpl; ToJS goes the other way, into the current realm. Property operations share one path:
 * BeginOperation checks the value and forgets the last exception, ObjectScope enters the object's
 * realm, and an engine failure moves into last_exception_. Once Invalidate has dropped the root,
 * an object is no longer valid, while a string lives on as copied characters.
 */
#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/Date.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Realm.h>
#include <js/String.h>
#include <js/Symbol.h>
#include <js/Wrapper.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "runtime/core/unimplemented.h"
#include "runtime/script/script_values.h"

namespace cef_standin {
namespace {

using script_internal::CopyString;
using script_internal::CurrentJSContext;

// CefString's code units as SpiderMonkey's: both are UTF-16.
const char16_t* Units(const CefString& text) {
  return reinterpret_cast<const char16_t*>(text.c_str());
}

// CefBaseTime counts microseconds from 1601-01-01 UTC; script dates count
// milliseconds from 1970-01-01 UTC.
constexpr int64_t kMicrosecondsFrom1601To1970 = 11644473600000000;

// -0.0 == 0 holds, so the sign bit has to be asked for. An integer kind would lose the sign, which
// script can see: 1 / -0 is -Infinity.
bool IsNegativeZero(double value) { return value == 0 && std::signbit(value); }

// The finite test is needed because trunc(infinity) equals infinity and would pass as whole.
bool IsWhole(double value) {
  return std::isfinite(value) && std::trunc(value) == value;
}

// Has to match the new char16[] in ReadString: the string library calls it when the CefString lets
// go of the buffer.
void FreeUnits(char16* units) { delete[] units; }

// The string's characters, read once straight into the buffer that the
// CefString then owns; empty (and no exception left pending) when they can't
// be read.
CefString ReadString(JSContext* cx, JSString* str) {
  CefString result;
  const size_t length = JS_GetStringLength(str);
  if (length == 0) return result;
  // CEF's char16 and the engine's char16_t are both UTF-16 code units.
  char16* units = new char16[length + 1];
  // No CefString owns the buffer yet, so this failure path has to free it by hand.
  if (!JS_CopyStringChars(
          cx,
          mozilla::Range<char16_t>(reinterpret_cast<char16_t*>(units), length),
          str)) {
    JS_ClearPendingException(cx);
    delete[] units;
    return result;
  }
  // The terminator lies in the extra unit allocated above and is not counted in length.
  units[length] = 0;
  cef_string_userfree_utf16_t owned = cef_string_userfree_utf16_alloc();
  owned->str = units;
  owned->length = length;
  owned->dtor = &FreeUnits;
  // From here the result owns the buffer and frees it through FreeUnits; nothing is copied a
  // second time.
  result.AttachToUserFree(owned);
  return result;
}

// Enters the realm of a value's object for the length of an operation.
class ObjectScope {
 public:
  // The object has to be the unwrapped one, as Wrap stores it, because JSAutoRealm does not accept
  // a cross-compartment wrapper.
  ObjectScope(JSContext* cx, JSObject* object)
      : realm_(cx, object), object_(cx, object) {}
  JS::HandleObject object() const { return object_; }

 private:
  // Members are built in this order and destroyed in reverse, so the root goes away before the
  // previous realm is restored.
  JSAutoRealm realm_;
  JS::RootedObject object_;
};

}  // namespace

CefRefPtr<ValueImpl> ValueImpl::Primitive(Kind kind) {
  return new ValueImpl(kind);
}

CefRefPtr<ValueImpl> ValueImpl::Bool(bool value) {
  CefRefPtr<ValueImpl> result = new ValueImpl(Kind::kBool);
  result->bool_value_ = value;
  return result;
}

CefRefPtr<ValueImpl> ValueImpl::String(std::u16string value) {
  CefRefPtr<ValueImpl> result = new ValueImpl(Kind::kString);
  result->string_value_ = std::move(value);
  return result;
}

// Picks the narrowest kind that holds the number exactly: 5.0 becomes kInt, 3000000000 becomes
// kUInt, and 1.5, -0.0, NaN or 1e10 stay kDouble. Every number passes through here, so equal
// numbers get equal kinds, which IsSame relies on.
CefRefPtr<ValueImpl> ValueImpl::Number(double value) {
  CefRefPtr<ValueImpl> result;
  if (IsWhole(value) && !IsNegativeZero(value) &&
      value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    result = new ValueImpl(Kind::kInt);
    // The cast goes through int32_t so that a negative number keeps its two's complement bits: -5
    // is stored as 4294967291, and reading it back as int32_t gives -5 again.
    result->bits_ = static_cast<uint32_t>(static_cast<int32_t>(value));
  } else if (IsWhole(value) && !IsNegativeZero(value) && value >= 0 &&
             value <= std::numeric_limits<uint32_t>::max()) {
    result = new ValueImpl(Kind::kUInt);
    result->bits_ = static_cast<uint32_t>(value);
  } else {
    result = new ValueImpl(Kind::kDouble);
    result->double_value_ = value;
  }
  return result;
}

// Primitives other than strings are copied and need no context. Strings and objects stay in the
// engine behind a root, which ties them to a context.
CefRefPtr<ValueImpl> ValueImpl::Wrap(JSContext* cx, JS::HandleValue value) {
  if (value.isUndefined()) return Primitive(Kind::kUndefined);
  if (value.isNull()) return Primitive(Kind::kNull);
  if (value.isBoolean()) return Bool(value.toBoolean());
  if (value.isInt32()) return Number(value.toInt32());
  if (value.isDouble()) return Number(value.toDouble());
  if (value.isString()) return ScriptString(cx, value);
  if (!value.isObject()) return Primitive(Kind::kInvalid);  // symbol, BigInt

  // An object of another context reaches script here as a wrapper; hold
  // the object itself, in its own realm, and wrap it again where it is used.
  JS::RootedObject object(
      cx, js::UncheckedUnwrap(&value.toObject(), /*stopAtWindowProxy=*/false));
  ContextImpl* context = script_internal::ContextOfObject(object);
  // An object whose global belongs to no known context has nowhere to register its root, so it
  // becomes an invalid value.
  if (!context) return Primitive(Kind::kInvalid);
  JSAutoRealm realm(cx, object);
  // A callable object (a function, or a proxy of one) is neither a date nor
  // an array: the two class tests, the dearer part of wrapping a callback,
  // are only made for other objects.
  const bool is_function = JS::IsCallable(object);
  bool is_date = false;
  bool is_array = false;
  if (!is_function && (!JS::ObjectIsDate(cx, object, &is_date) ||
                       !JS::IsArrayObject(cx, object, &is_array))) {
    // A class test that throws is not the caller's concern: the exception is dropped and the value
    // is still wrapped.
    JS_ClearPendingException(cx);
  }
  CefRefPtr<ValueImpl> result =
      Primitive(is_date ? Kind::kDate : Kind::kObject);
  result->is_array_ = is_array;
  result->is_function_ = is_function;
  result->context_ = context;
  // Objects hold a reference to their context besides the raw pointer. ScriptString sets only the
  // raw pointer, so a string does not keep its context alive.
  result->context_ref_ = script_internal::AsV8Context(context);
  result->root_.init(cx, JS::ObjectValue(*object));
  // Comes after the root and context are set, because the destructor unregisters exactly when both
  // are present.
  script_internal::RegisterValue(context, result.get());
  return result;
}

CefRefPtr<ValueImpl> ValueImpl::ScriptString(JSContext* cx,
                                             JS::HandleValue value) {
  // Outside any context (no realm entered) there is nothing to tie the
  // root to: the characters are copied at once.
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  ContextImpl* context =
      global ? script_internal::ContextOfObject(global) : nullptr;
  if (!context) return String(CopyString(cx, value.toString()));
  CefRefPtr<ValueImpl> result = new ValueImpl(Kind::kString);
  result->context_ = context;
  result->root_.init(cx, value);
  script_internal::RegisterValue(context, result.get());
  return result;
}

// Invalidate clears both the root and the context pointer, so a value whose context has already
// let go of it does not try to unregister here.
ValueImpl::~ValueImpl() {
  if (root_.initialized() && context_)
    script_internal::UnregisterValue(context_, this);
}

void ValueImpl::Invalidate() {
  // A string outlives its context: its characters are read now, while the
  // engine still holds them.
  if (kind_ == Kind::kString && root_.initialized()) {
    JSContext* cx = CurrentJSContext();
    if (cx) string_value_ = CopyString(cx, root_.get().toString());
  }
  // With the root gone, GetStringValue and ToJS switch to string_value_, and IsValid turns false
  // for an object or a date. This has to follow the copy above, which still reads through the
  // root.
  root_.reset();
  context_ = nullptr;
}

// Inserts at the front of the list. The links are plain pointers and own nothing, so a value has
// to be unlinked before it is destroyed.
void ValueImpl::LinkIntoContext(ValueImpl** head) {
  previous_in_context_ = nullptr;
  next_in_context_ = *head;
  if (*head) (*head)->previous_in_context_ = this;
  *head = this;
}

// With a list C, B, A, unlinking B points C's next at A and A's previous at C. A value that is not
// in the list has null links and is not the head, so calling this again changes nothing.
void ValueImpl::UnlinkFromContext(ValueImpl** head) {
  if (previous_in_context_) {
    previous_in_context_->next_in_context_ = next_in_context_;
  } else if (*head == this) {
    *head = next_in_context_;
  }
  if (next_in_context_)
    next_in_context_->previous_in_context_ = previous_in_context_;
  previous_in_context_ = nullptr;
  next_in_context_ = nullptr;
}

// Only rooted values depend on their context. Plain data, including a string without a root,
// remains valid for good.
bool ValueImpl::IsValid() {
  if (kind_ == Kind::kInvalid) return false;
  if (kind_ == Kind::kString && root_.initialized())
    return script_internal::IsContextValid(context_);
  if (kind_ == Kind::kObject || kind_ == Kind::kDate) {
    return root_.initialized() && script_internal::IsContextValid(context_);
  }
  return true;
}

JSObject* ValueImpl::object() const {
  return root_.initialized() && root_.get().isObject() ? &root_.get().toObject()
                                                       : nullptr;
}

// Gives null for everything but a valid plain object, array or function. A date has its own kind,
// so the property operations fail on it.
JSContext* ValueImpl::ObjectContext() {
  if (kind_ != Kind::kObject || !IsValid()) return nullptr;
  return CurrentJSContext();
}

// Starts an operation that may throw, so last_exception_ describes the latest such operation only.
// Queries such as IsPromise and GetArrayLength use ObjectContext instead and leave a kept
// exception alone.
JSContext* ValueImpl::BeginOperation() {
  JSContext* cx = ObjectContext();
  // Only on the engine's thread: a value is not touched from elsewhere.
  if (cx) last_exception_ = nullptr;
  return cx;
}

// The constant false lets a failing operation end with one return statement.
bool ValueImpl::KeepException() {
  last_exception_ = script_internal::TakeException();
  return false;
}

void ValueImpl::KeepAndReportException(ContextImpl* caller) {
  JSContext* cx = CurrentJSContext();
  // Has to be read before KeepException takes the exception away. A script that was terminated
  // fails with none pending, and then nothing is reported.
  const bool catchable = cx && JS_IsExceptionPending(cx);
  KeepException();
  if (catchable)
    script_internal::ReportCaught(caller ? caller : context_, last_exception_);
}

bool ValueImpl::IsArrayBuffer() {
  return IsObject() && IsValid() && JS::IsArrayBufferObject(object());
}

bool ValueImpl::IsPromise() {
  JSContext* cx = ObjectContext();
  if (!cx) return false;
  JS::RootedObject promise(cx, object());
  return JS::IsPromiseObject(promise);
}

// The realm that will use the value has to be entered first, as new strings and wrappers are made
// for the current one. On failure no exception is left pending, so callers return at once without
// KeepException.
bool ValueImpl::ToJS(JSContext* cx, JS::MutableHandleValue out) {
  switch (kind_) {
    case Kind::kInvalid:
      return false;
    case Kind::kUndefined:
      out.setUndefined();
      return true;
    case Kind::kNull:
      out.setNull();
      return true;
    case Kind::kBool:
      out.setBoolean(bool_value_);
      return true;
    case Kind::kInt:
      out.setInt32(static_cast<int32_t>(bits_));
      return true;
    case Kind::kUInt:
      // setNumber picks the representation: 3000000000 does not fit the engine's int32 form and
      // becomes a double, which holds it exactly.
      out.setNumber(bits_);
      return true;
    case Kind::kDouble:
      out.setDouble(double_value_);
      return true;
    case Kind::kString: {
      if (root_.initialized()) {
        if (!IsValid()) return false;
        out.set(root_.get());
        if (!JS_WrapValue(cx, out)) {
          JS_ClearPendingException(cx);
          return false;
        }
        return true;
      }
      JSString* str =
          JS_NewUCStringCopyN(cx, string_value_.data(), string_value_.size());
      if (!str) {
        JS_ClearPendingException(cx);
        return false;
      }
      out.setString(str);
      return true;
    }
    case Kind::kDate:
    case Kind::kObject:
      if (!IsValid()) return false;
      out.set(root_.get());
      // An object from another compartment becomes a wrapper here, the counterpart of the
      // unwrapping in Wrap.
      if (!JS_WrapValue(cx, out)) {
        JS_ClearPendingException(cx);
        return false;
      }
      return true;
  }
  return false;
}

// The argument has to be a ValueImpl, as it is cast without a check. Different kinds are never the
// same, and neither are invalid values. NaN is not the same as NaN, since doubles are compared
// with ==.
bool ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  auto* other = static_cast<ValueImpl*>(that.get());
  if (!other || !IsValid() || !other->IsValid() || other->kind_ != kind_)
    return false;
  switch (kind_) {
    case Kind::kUndefined:
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return bool_value_ == other->bool_value_;
    case Kind::kInt:
    case Kind::kUInt:
      return bits_ == other->bits_;
    case Kind::kDouble:
      return double_value_ == other->double_value_;
    case Kind::kString:
      // One side may be rooted and the other copied, so both are read out as characters before
      // comparing.
      if (root_.initialized() || other->root_.initialized())
        return GetStringValue() == other->GetStringValue();
      return string_value_ == other->string_value_;
    default:
      // Objects and dates compare by identity: two dates with the same time are different values.
      // Both pointers are unwrapped, so the same object reached through two contexts still
      // matches.
      return object() == other->object();
  }
}

int32 ValueImpl::GetIntValue() {
  return IsInt() ? static_cast<int32_t>(bits_) : 0;
}

uint32 ValueImpl::GetUIntValue() { return IsInt() ? bits_ : 0; }

double ValueImpl::GetDoubleValue() {
  // The bits have to be read as signed here: taken as unsigned, a stored -5 would come out as
  // 4294967295 - 4.
  if (kind_ == Kind::kInt) return static_cast<int32_t>(bits_);
  if (kind_ == Kind::kUInt) return bits_;
  if (kind_ == Kind::kDouble) return double_value_;
  return 0;
}

CefBaseTime ValueImpl::GetDateValue() {
  if (!IsDate() || !IsValid()) return CefBaseTime();
  JSContext* cx = CurrentJSContext();
  ObjectScope scope(cx, object());
  double milliseconds = 0;
  if (!js::DateGetMsecSinceEpoch(cx, scope.object(), &milliseconds)) {
    JS_ClearPendingException(cx);
    return CefBaseTime();
  }
  // An invalid date (NaN) has no time to give.
  if (!std::isfinite(milliseconds)) return CefBaseTime();
  cef_basetime_t time;
  // Script dates reach 8.64e15 ms at most, which is 8.64e18 microseconds. Adding the offset of
  // about 1.16e16 stays below the int64_t limit of about 9.22e18. The date 1970-01-01 itself, 0
  // ms, gives 11644473600000000.
  time.val =
      static_cast<int64_t>(milliseconds * 1000) + kMicrosecondsFrom1601To1970;
  return time;
}

CefString ValueImpl::GetStringValue() {
  if (!IsString()) return CefString();
  if (!root_.initialized()) return CefString(string_value_);
  if (!IsValid()) {
    std::fprintf(stderr,
                 "cef stand-in: CefV8Value::GetStringValue of a script string "
                 "called away from its engine's thread; it gives \"\"\n");
    return CefString();
  }
  return ReadString(CurrentJSContext(), root_.get().toString());
}

bool ValueImpl::SetRethrowExceptions(bool rethrow) {
  // Not rethrowing is what the operations here already do, since they keep exceptions on the
  // value, so turning it off needs no work.
  if (!rethrow) return true;
  return UnimplementedV8Value::SetRethrowExceptions(rethrow);
}

bool ValueImpl::HasValue(const CefString& key) {
  JSContext* cx = BeginOperation();
  if (!cx) return false;
  ObjectScope scope(cx, object());
  // The key as GetValue makes it: native code tends to ask for a member
  // and then read it.
  JS::RootedId id(cx);
  bool found = false;
  // The lookup follows the prototype chain, so inherited members count as found. It can run script
  // when the object is a proxy, which is why it can throw.
  if (!script_internal::PropertyKey(cx, key, &id) ||
      !JS_HasPropertyById(cx, scope.object(), id, &found)) {
    return KeepException();
  }
  return found;
}

bool ValueImpl::HasValue(int index) {
  JSContext* cx = BeginOperation();
  // The index is checked before the cast below, which would turn -1 into 4294967295.
  if (!cx || index < 0) return false;
  ObjectScope scope(cx, object());
  bool found = false;
  if (!JS_HasElement(cx, scope.object(), static_cast<uint32_t>(index), &found))
    return KeepException();
  return found;
}

// A property that can't be deleted (non-configurable) counts as deleted, as
// CEF documents for don't-delete values.
bool ValueImpl::DeleteValue(const CefString& key) {
  JSContext* cx = BeginOperation();
  if (!cx) return false;
  ObjectScope scope(cx, object());
  JS::ObjectOpResult result;
  // The result object records a refusal, but it is not read: only a thrown exception makes this
  // return false.
  if (!JS_DeleteUCProperty(cx, scope.object(), Units(key), key.length(),
                           result)) {
    return KeepException();
  }
  return true;
}

bool ValueImpl::DeleteValue(int index) {
  JSContext* cx = BeginOperation();
  if (!cx || index < 0) return false;
  ObjectScope scope(cx, object());
  JS::ObjectOpResult result;
  if (!JS_DeleteElement(cx, scope.object(), static_cast<uint32_t>(index),
                        result)) {
    return KeepException();
  }
  return true;
}

// A throwing getter yields no value; its exception stays with this value,
// not with the calling script, and is reported as CEF reports what its
// verbose TryCatch catches: on the console of the context that asked, and
// as uncaught.
CefRefPtr<CefV8Value> ValueImpl::GetValue(const CefString& key) {
  JSContext* cx = BeginOperation();
  if (!cx) return nullptr;
  // Taken before ObjectScope enters the object's realm, which may belong to another context than
  // the one asking.
  ContextImpl* caller = script_internal::CurrentContext();
  // Held: the getter may release it.
  CefRefPtr<CefV8Context> keep_caller = script_internal::AsV8Context(caller);
  ObjectScope scope(cx, object());
  JS::RootedValue value(cx);
  JS::RootedId id(cx);
  if (!script_internal::PropertyKey(cx, key, &id) ||
      !JS_GetPropertyById(cx, scope.object(), id, &value)) {
    KeepAndReportException(caller);
    return nullptr;
  }
  // Still inside the object's realm, so a string result is tied to the object's context and not to
  // the caller's.
  return Wrap(cx, value);
}

CefRefPtr<CefV8Value> ValueImpl::GetValue(int index) {
  JSContext* cx = BeginOperation();
  if (!cx || index < 0) return nullptr;
  ContextImpl* caller = script_internal::CurrentContext();
  // Held: the getter may release it.
  CefRefPtr<CefV8Context> keep_caller = script_internal::AsV8Context(caller);
  ObjectScope scope(cx, object());
  JS::RootedValue value(cx);
  if (!JS_GetElement(cx, scope.object(), static_cast<uint32_t>(index),
                     &value)) {
    KeepAndReportException(caller);
    return nullptr;
  }
  return Wrap(cx, value);
}

bool ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                         PropertyAttribute attribute) {
  JSContext* cx = BeginOperation();
  auto* impl = static_cast<ValueImpl*>(value.get());
  if (!cx || !impl) return false;
  ObjectScope scope(cx, object());
  JS::RootedValue js_value(cx);
  // Follows ObjectScope on purpose: the value has to be converted for the realm of the object that
  // receives it.
  if (!impl->ToJS(cx, &js_value)) return false;
  // As CEF does (DefineOwnProperty), the property is defined on the object
  // itself, with `attribute`: no setter runs and nothing inherited is
  // consulted, whatever the object's prototype chain holds.
  unsigned attrs = 0;
  // CEF's flag says "don't enumerate" and the engine's says "enumerate", so that one is inverted.
  // No attributes gives JSPROP_ENUMERATE alone; read-only with don't-enumerate gives
  // JSPROP_READONLY alone.
  if (attribute & V8_PROPERTY_ATTRIBUTE_READONLY) attrs |= JSPROP_READONLY;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) attrs |= JSPROP_ENUMERATE;
  if (attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) attrs |= JSPROP_PERMANENT;
  JS::Rooted<JS::PropertyDescriptor> descriptor(
      cx, JS::PropertyDescriptor::Data(js_value, attrs));
  // A definition refused because the property is read-only and fixed still
  // returns true, as CEF documents for read-only values.
  JS::ObjectOpResult result;
  if (!JS_DefineUCProperty(cx, scope.object(), Units(key), key.length(),
                           descriptor, result)) {
    return KeepException();
  }
  return true;
}

bool ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  JSContext* cx = BeginOperation();
  auto* impl = static_cast<ValueImpl*>(value.get());
  if (!cx || !impl || index < 0) return false;
  ObjectScope scope(cx, object());
  JS::RootedValue js_value(cx);
  if (!impl->ToJS(cx, &js_value)) return false;
  // Unlike the form with a key, this is an ordinary assignment, so a setter on the object or its
  // prototype chain can run and throw.
  if (!JS_SetElement(cx, scope.object(), static_cast<uint32_t>(index),
                     js_value)) {
    return KeepException();
  }
  return true;
}

// Lists the object's own enumerable keys and appends them without clearing the vector. Index keys
// arrive as numbers and are turned into text, so the array [7, 8] gives "0" and "1".
bool ValueImpl::GetKeys(std::vector<CefString>& keys) {
  JSContext* cx = BeginOperation();
  if (!cx) return false;
  ObjectScope scope(cx, object());
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  if (!JS_Enumerate(cx, scope.object(), &ids)) return KeepException();
  for (size_t i = 0; i < ids.length(); ++i) {
    JS::RootedValue id(cx);
    if (!JS_IdToValue(cx, ids[i], &id)) continue;
    JS::RootedString name(cx, JS::ToString(cx, id));
    if (!name) {
      JS_ClearPendingException(cx);
      continue;
    }
    keys.push_back(CefString(CopyString(cx, name)));
  }
  return true;
}

int ValueImpl::GetArrayLength() {
  JSContext* cx = ObjectContext();
  if (!cx || !is_array_) return 0;
  ObjectScope scope(cx, object());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, scope.object(), &length)) {
    JS_ClearPendingException(cx);
    return 0;
  }
  return static_cast<int>(length);
}

CefString ValueImpl::GetFunctionName() {
  JSContext* cx = ObjectContext();
  if (!cx || !is_function_) return CefString();
  JSObject* function = object();
  // A callable proxy passes the is_function_ test but is no JSFunction, so it has no name to read.
  if (!JS_ObjectIsFunction(function)) return CefString();
  JSString* id = JS_GetFunctionId(JS_GetObjectFunction(function));
  return id ? CefString(CopyString(cx, id)) : CefString();
}

CefRefPtr<CefV8Handler> ValueImpl::GetFunctionHandler() {
  if (!ObjectContext() || !is_function_) return nullptr;
  return script_internal::HandlerOf(object(), nullptr);
}

CefRefPtr<CefV8Value> ValueImpl::ExecuteFunction(
    CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) {
  return ExecuteFunctionWithContext(nullptr, object, arguments);
}

CefRefPtr<CefV8Value> ValueImpl::ExecuteFunctionWithContext(
    CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
    const CefV8ValueList& arguments) {
  JSContext* cx = BeginOperation();
  if (!cx || !is_function_) return nullptr;
  // Without a context: the one script runs in now, else the function's own.
  ContextImpl* target =
      context
          ? script_internal::AsContextImpl(context)
          : script_internal::AsContextImpl(CefV8Context::GetCurrentContext());
  // Only a call without a context falls back to the function's own. A context that was given but
  // yields no ContextImpl ends the call below.
  if (!context && !target) target = context_;
  if (!target) return nullptr;
  CefRefPtr<CefV8Context> keep = script_internal::AsV8Context(target);
  // The script about to run may drop the last outside reference to this value or to its context;
  // these two references keep both alive until the result is wrapped.
  CefRefPtr<CefV8Value> keep_this(this);

  // Entered before the conversions below, so that the function, receiver and arguments are all
  // made usable in the realm of the call.
  JSAutoRealm realm(cx, script_internal::GlobalOf(target));
  JS::RootedValue function(cx);
  if (!ToJS(cx, &function)) return nullptr;
  // Without a receiver: the global of the context the function runs in.
  JS::RootedValue receiver(cx,
                           JS::ObjectValue(*script_internal::GlobalOf(target)));
  auto* receiver_impl = static_cast<ValueImpl*>(object.get());
  if (receiver_impl && !receiver_impl->ToJS(cx, &receiver)) return nullptr;
  JS::RootedValueVector argv(cx);
  for (const auto& argument : arguments) {
    JS::RootedValue value(cx);
    auto* impl = static_cast<ValueImpl*>(argument.get());
    // One null or unconvertible argument abandons the call; it is not replaced by undefined, and
    // the function does not run.
    if (!impl || !impl->ToJS(cx, &value) || !argv.append(value)) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
  }
  JS::RootedValue result(cx);
  if (!JS::Call(cx, receiver, function, JS::HandleValueArray(argv), &result)) {
    // As with a page's own event handler: the exception is reported as
    // uncaught, and kept here for the caller.
    last_exception_ = script_internal::TakeException();
    script_internal::ReportUncaught(target, last_exception_);
    return nullptr;
  }
  // The target's realm is still entered, so a string result is registered with the target context.
  return Wrap(cx, result);
}

bool ValueImpl::NeuterArrayBuffer() {
  JSContext* cx = BeginOperation();
  if (!cx || !IsArrayBuffer()) return false;
  ObjectScope scope(cx, object());
  if (!JS::DetachArrayBuffer(cx, scope.object())) return KeepException();
  return true;
}

bool ValueImpl::SettlePromise(JSContext* cx, JS::HandleValue value,
                              bool fulfil) {
  JS::RootedObject promise(cx, object());
  const bool ok = fulfil ? JS::ResolvePromise(cx, promise, value)
                         : JS::RejectPromise(cx, promise, value);
  return ok || KeepException();
}

// Both need a context to run in, as the functions that make objects do.
bool ValueImpl::ResolvePromise(CefRefPtr<CefV8Value> arg) {
  JSContext* cx = BeginOperation();
  // The current global is tested before ObjectScope, because once the scope has entered the
  // promise's realm there would be one in any case.
  if (!cx || !JS::CurrentGlobalOrNull(cx) || !IsPromise()) return false;
  ObjectScope scope(cx, object());
  // Starts as undefined, so a null arg resolves the promise with undefined.
  JS::RootedValue value(cx);
  auto* impl = static_cast<ValueImpl*>(arg.get());
  if (impl && !impl->ToJS(cx, &value)) return false;
  return SettlePromise(cx, value, /*fulfil=*/true);
}

bool ValueImpl::RejectPromise(const CefString& error_message) {
  JSContext* cx = BeginOperation();
  if (!cx || !JS::CurrentGlobalOrNull(cx) || !IsPromise()) return false;
  ObjectScope scope(cx, object());
  // The reason is an Error with the message, as a failed call's would be.
  JS::RootedString message(cx, JS_NewUCStringCopyN(cx, Units(error_message),
                                                   error_message.length()));
  JS::RootedString file(cx, JS_GetEmptyString(cx));
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  JS::RootedValue error(cx);
  // The error is made inside the promise's realm, so script there sees an instance of its own
  // Error. A failed message string leads to the same exit as a failed error.
  if (!message || !JS::CreateError(cx, JSEXN_ERR, nullptr, file, 0, 0, nullptr,
                                   message, cause, &error)) {
    return KeepException();
  }
  return SettlePromise(cx, error, /*fulfil=*/false);
}

}  // namespace cef_standin

// ---------------------------------------------------------------------------
// CEF's static constructors of values.

using cef_standin::ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return ValueImpl::Primitive(ValueImpl::Kind::kUndefined);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return ValueImpl::Primitive(ValueImpl::Kind::kNull);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return ValueImpl::Bool(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) {
  return ValueImpl::Number(value);
}

// Number goes by the value and not by the type it came from: CreateUInt(5) gives a kInt value,
// just as CreateDouble(5.0) does.
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value) {
  return ValueImpl::Number(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return ValueImpl::Number(value);
}

// The characters are copied into the value, so no context is needed; ToJS makes the engine string
// when one is wanted.
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return ValueImpl::String(value.ToString16());
}

namespace {

// The JSContext when script can make objects now: inside a context.
JSContext* ContextForNewObjects() {
  JSContext* cx = cef_standin::script_internal::CurrentJSContext();
  return cx && JS::CurrentGlobalOrNull(cx) ? cx : nullptr;
}

// Takes the raw pointer straight from the call that made the object and roots it at once. Nothing
// that can collect garbage may come between the two.
CefRefPtr<CefV8Value> WrapNew(JSContext* cx, JSObject* object) {
  if (!object) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::RootedValue value(cx, JS::ObjectValue(*object));
  return ValueImpl::Wrap(cx, value);
}

}  // namespace

CefRefPtr<CefV8Value> CefV8Value::CreateDate(CefBaseTime date) {
  JSContext* cx = ContextForNewObjects();
  if (!cx) return nullptr;
  // In floating point: the difference may not fit in 64 bits.
  const double milliseconds =
      (static_cast<double>(date.val) -
       static_cast<double>(cef_standin::kMicrosecondsFrom1601To1970)) /
      1000;
  // TimeClip drops fractions of a millisecond and turns a time beyond the script range into NaN,
  // an invalid date. A date.val of 0 gives -11644473600000 ms, the start of 1601.
  return WrapNew(cx, JS::NewDateObject(cx, JS::TimeClip(milliseconds)));
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(
    CefRefPtr<CefV8Accessor> accessor,
    CefRefPtr<CefV8Interceptor> interceptor) {
  // Tested ahead of the context, so the unsupported request is reported even when no context is
  // entered.
  if (accessor || interceptor) {
    // Objects with native property handlers are not made here.
    cef_standin::ReportUnimplemented(
        "CefV8Value::CreateObject with an accessor or interceptor");
    return nullptr;
  }
  JSContext* cx = ContextForNewObjects();
  if (!cx) return nullptr;
  return WrapNew(cx, JS_NewPlainObject(cx));
}

// A negative length gives an empty array, as CEF documents.
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  JSContext* cx = ContextForNewObjects();
  if (!cx) return nullptr;
  return WrapNew(cx, JS::NewArrayObject(cx, length > 0 ? length : 0));
}

CefRefPtr<CefV8Value> CefV8Value::CreateArrayBuffer(
    void* buffer, size_t length,
    CefRefPtr<CefV8ArrayBufferReleaseCallback> release_callback) {
  // Neither the buffer nor the callback is touched, so the memory remains the caller's to free.
  cef_standin::ReportUnimplemented("CefV8Value::CreateArrayBuffer");
  return nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(
    const CefString& name, CefRefPtr<CefV8Handler> handler) {
  JSContext* cx = ContextForNewObjects();
  if (!cx || !handler) return nullptr;
  JSObject* function =
      cef_standin::script_internal::NewNativeFunction(cx, name, handler);
  if (!function) return nullptr;
  return WrapNew(cx, function);
}

CefRefPtr<CefV8Value> CefV8Value::CreatePromise() {
  JSContext* cx = ContextForNewObjects();
  if (!cx) return nullptr;
  // Without an executor the promise starts out pending and is settled through ResolvePromise or
  // RejectPromise.
  return WrapNew(cx, JS::NewPromiseObject(cx, nullptr));
}
