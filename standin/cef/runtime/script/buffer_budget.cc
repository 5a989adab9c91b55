#include "runtime/script/buffer_budget.h"

#include <cmath>
#include <cstddef>

#include <js/ArrayBuffer.h>
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/Wrapper.h>
#include <js/experimental/TypedData.h>
#include <jsfriendapi.h>

#include "runtime/script/script_memory.h"

namespace cef_standin {
namespace script_internal {
namespace {

// The realm's own constructor, in the checking one's reserved slot.
constexpr size_t kOriginalSlot = 0;
// Its bytes per element, an int32.
constexpr size_t kElementSizeSlot = 1;

struct Constructor {
  const char* name;
  unsigned nargs;
  // Bytes per element; 0 for ArrayBuffer, whose argument is bytes.
  uint32_t element_size;
};

constexpr Constructor kConstructors[] = {
    {"ArrayBuffer", 1, 0},       {"Int8Array", 3, 1},
    {"Uint8Array", 3, 1},        {"Uint8ClampedArray", 3, 1},
    {"Int16Array", 3, 2},        {"Uint16Array", 3, 2},
    {"Int32Array", 3, 4},        {"Uint32Array", 3, 4},
    {"Float32Array", 3, 4},      {"Float64Array", 3, 8},
    {"BigInt64Array", 3, 8},     {"BigUint64Array", 3, 8},
};

const JSErrorFormatString kAllocationFailed = {
    "JSMSG_ARRAY_BUFFER_ALLOCATION_FAILED", "Array buffer allocation failed",
    0, JSEXN_RANGEERR};

const JSErrorFormatString* BudgetErrorMessage(void*, const unsigned) {
  return &kAllocationFailed;
}

// ToIndex of a number, or -1 where ToIndex throws (the constructor will).
double IndexOf(double number) {
  if (std::isnan(number)) return 0;
  const double integer = std::trunc(number);
  if (integer < 0 || integer > 9007199254740991.0) return -1;
  return integer;
}

// The elements `new TypedArray(source)` makes from an object, where that
// can be known without running the page's code: a typed array's length, or
// an array's or array-like's own `length` data property. -1 otherwise: a
// buffer (no allocation), a proxy, an iterable without a length (what it
// yields takes memory of its own first).
bool ElementsFrom(JSContext* cx, JS::HandleObject source, double* elements) {
  *elements = -1;
  JSObject* unwrapped = js::CheckedUnwrapStatic(source);
  if (!unwrapped) return true;
  if (JS_IsTypedArrayObject(unwrapped)) {
    *elements = static_cast<double>(JS_GetTypedArrayLength(unwrapped));
    return true;
  }
  if (JS::IsArrayBufferObject(unwrapped) || js::IsProxy(source)) return true;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptor(cx, source, "length", &desc)) return false;
  if (desc.isNothing() || !desc->isDataDescriptor() ||
      !desc->value().isNumber()) {
    return true;
  }
  const double length = std::trunc(desc->value().toNumber());
  *elements = std::isnan(length) || length < 0 ? 0 : length;
  return true;
}

// The number of bytes a construction asks for, or -1 when it can't be told
// without running the page's code or when the constructor will throw. An
// object given to ArrayBuffer is converted here, once, and the number
// passed on in its place.
bool BytesAsked(JSContext* cx, uint32_t element_size,
                JS::MutableHandleValueVector args, double* bytes) {
  *bytes = -1;
  if (args.empty()) {
    *bytes = 0;
    return true;
  }
  JS::RootedValue first(cx, args[0]);
  if (first.isSymbol() || first.isBigInt()) return true;
  if (first.isObject() && element_size != 0) {
    JS::RootedObject source(cx, &first.toObject());
    double elements = -1;
    if (!ElementsFrom(cx, source, &elements)) return false;
    if (elements >= 0) *bytes = elements * element_size;
    return true;
  }
  double number = 0;
  if (!JS::ToNumber(cx, first, &number)) return false;
  if (first.isObject()) args[0].setNumber(number);
  const double index = IndexOf(number);
  if (index >= 0) *bytes = index * (element_size == 0 ? 1 : element_size);
  return true;
}

bool ConstructChecked(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue original(
      cx, js::GetFunctionNativeReserved(&args.callee(), kOriginalSlot));
  const uint32_t element_size = static_cast<uint32_t>(
      js::GetFunctionNativeReserved(&args.callee(), kElementSizeSlot)
          .toInt32());
  JS::RootedValueVector forwarded(cx);
  if (!forwarded.append(args.array(), args.length())) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  if (!args.isConstructing()) {
    // The realm's constructor throws its own TypeError for this.
    return JS::Call(cx, args.thisv(), original, forwarded, args.rval());
  }
  double bytes = -1;
  if (!BytesAsked(cx, element_size, &forwarded, &bytes)) return false;
  // Past 2^64 the realm's constructor refuses the length itself.
  if (bytes >= 0 && bytes < 18446744073709551616.0 &&
      !CheckBufferFits(cx, static_cast<uint64_t>(bytes))) {
    return false;
  }
  // new.target is this function or a subclass; either leads to the realm's
  // prototype, which this function's `prototype` is.
  JS::RootedObject new_target(cx, &args.newTarget().toObject());
  JS::RootedObject made(cx);
  if (!JS::Construct(cx, original, new_target, forwarded, &made)) {
    return false;
  }
  args.rval().setObject(*made);
  return true;
}

bool Install(JSContext* cx, JS::HandleObject global,
             const Constructor& constructor) {
  JS::RootedValue original_value(cx);
  if (!JS_GetProperty(cx, global, constructor.name, &original_value))
    return false;
  if (!original_value.isObject()) return true;  // not in this engine
  JS::RootedObject original(cx, &original_value.toObject());
  JSFunction* function =
      js::NewFunctionWithReserved(cx, &ConstructChecked, constructor.nargs,
                                  JSFUN_CONSTRUCTOR, constructor.name);
  if (!function) return false;
  JS::RootedObject checking(cx, JS_GetFunctionObject(function));
  js::SetFunctionNativeReserved(checking, kOriginalSlot, original_value);
  js::SetFunctionNativeReserved(
      checking, kElementSizeSlot,
      JS::Int32Value(static_cast<int32_t>(constructor.element_size)));
  // The same statics, `prototype` and species getter, and the same place
  // in the prototype chain (%TypedArray% for typed arrays).
  JS::RootedObject proto(cx);
  if (!JS_GetPrototype(cx, original, &proto) ||
      !JS_SetPrototype(cx, checking, proto)) {
    return false;
  }
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, original,
                           JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                           &keys)) {
    return false;
  }
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    if (!JS_GetOwnPropertyDescriptorById(cx, original, keys[i], &desc))
      return false;
    if (desc.isNothing()) continue;
    JS::Rooted<JS::PropertyDescriptor> copy(cx, *desc);
    if (!JS_DefinePropertyById(cx, checking, keys[i], copy)) return false;
  }
  JS::RootedValue prototype(cx);
  if (!JS_GetProperty(cx, original, "prototype", &prototype)) return false;
  if (!prototype.isObject()) return true;
  JS::RootedObject prototype_object(cx, &prototype.toObject());
  JS::RootedValue checking_value(cx, JS::ObjectValue(*checking));
  return JS_DefineProperty(cx, prototype_object, "constructor", checking_value,
                           0) &&
         JS_DefineProperty(cx, global, constructor.name, checking_value, 0);
}

}  // namespace

bool InstallBufferBudget(JSContext* cx, JS::HandleObject global) {
  for (const Constructor& constructor : kConstructors) {
    if (!Install(cx, global, constructor)) return false;
  }
  return true;
}

bool CheckBufferFits(JSContext* cx, uint64_t bytes) {
  if (bytes < kCheckedBufferBytes) return true;
  const uint64_t in_use = MallocBytesInUse();
  if (in_use < kScriptMallocLimitBytes &&
      bytes <= kScriptMallocLimitBytes - in_use) {
    return true;
  }
  JS_ReportErrorNumberASCII(cx, BudgetErrorMessage, nullptr, 0);
  return false;
}

}  // namespace script_internal
}  // namespace cef_standin
