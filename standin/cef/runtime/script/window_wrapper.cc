// The wrap callback and the cross-origin window wrapper (windows.h).
//
// Built without RTTI, as SpiderMonkey itself is: the wrapper derives from
// one of its classes, whose type information the library does not export.
#include <js/Id.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/String.h>
#include <js/Symbol.h>
#include <js/Wrapper.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <cstring>

#include "runtime/script/windows.h"

namespace cef_standin {
namespace script_internal {
namespace {

// What a name reads as on a window of another origin.
enum class CrossOriginName {
  kSelf,       // window, self, frames: the window itself
  kParent,     // parent
  kTop,        // top
  kLength,     // length
  kUndefined,  // allowed, but these windows have none
  kRefused,    // a SecurityError
};

CrossOriginName Classify(JSContext* cx, JS::HandleId id) {
  if (id.isSymbol()) {
    JS::RootedSymbol symbol(cx, id.toSymbol());
    // Asked by ordinary operations on any object (Object.prototype.toString,
    // instanceof, Array.prototype.concat): they read undefined, as HTML's
    // CrossOriginPropertyFallback gives them.
    switch (JS::GetSymbolCode(symbol)) {
      case JS::SymbolCode::toStringTag:
      case JS::SymbolCode::hasInstance:
      case JS::SymbolCode::isConcatSpreadable:
        return CrossOriginName::kUndefined;
      default:
        return CrossOriginName::kRefused;
    }
  }
  if (!id.isString()) return CrossOriginName::kRefused;
  static const struct {
    const char* name;
    CrossOriginName kind;
  } kNames[] = {
      {"window", CrossOriginName::kSelf},
      {"self", CrossOriginName::kSelf},
      {"frames", CrossOriginName::kSelf},
      {"parent", CrossOriginName::kParent},
      {"top", CrossOriginName::kTop},
      {"length", CrossOriginName::kLength},
      // HTML's other cross-origin properties, and "then", which promise
      // resolution asks of every object.
      {"location", CrossOriginName::kUndefined},
      {"postMessage", CrossOriginName::kUndefined},
      {"close", CrossOriginName::kUndefined},
      {"closed", CrossOriginName::kUndefined},
      {"focus", CrossOriginName::kUndefined},
      {"blur", CrossOriginName::kUndefined},
      {"opener", CrossOriginName::kUndefined},
      {"then", CrossOriginName::kUndefined},
  };
  JSLinearString* name = JS_ASSERT_STRING_IS_LINEAR(id.toString());
  for (const auto& entry : kNames) {
    if (JS_LinearStringEqualsAscii(name, entry.name, std::strlen(entry.name)))
      return entry.kind;
  }
  return CrossOriginName::kRefused;
}

// A window of another origin than the script that holds it. Every trap
// runs in the holder's realm and answers from the frame tree; none enters
// the other window's realm or runs its script.
class CrossOriginWindowWrapper : public js::OpaqueCrossCompartmentWrapper {
 public:
  constexpr CrossOriginWindowWrapper() {}

  bool getOwnPropertyDescriptor(
      JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
      JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc)
      const override {
    JS::RootedValue value(cx);
    if (!Read(cx, wrapper, id, &value)) return false;
    // Read-only, not enumerable, configurable: what HTML gives script of
    // another origin.
    desc.set(
        mozilla::Some(JS::PropertyDescriptor::Data(value, JSPROP_READONLY)));
    return true;
  }
  bool defineProperty(JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
                      JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult& result) const override {
    return ThrowSecurityError(cx, id);
  }
  bool ownPropertyKeys(JSContext* cx, JS::HandleObject wrapper,
                       JS::MutableHandleIdVector props) const override {
    JS::RootedObject window(cx, js::Wrapper::wrappedObject(wrapper));
    JS::RootedValue length(cx);
    if (!GetRelative(cx, window, WindowRelation::kLength, 0, &length))
      return false;
    for (int32_t i = 0; i < length.toInt32(); ++i) {
      if (!props.append(JS::PropertyKey::Int(i))) return false;
    }
    for (const char* name :
         {"window", "self", "location", "close", "closed", "focus", "blur",
          "frames", "length", "top", "opener", "parent", "postMessage"}) {
      JS::RootedString atom(cx, JS_AtomizeAndPinString(cx, name));
      if (!atom || !props.append(JS::PropertyKey::NonIntAtom(atom)))
        return false;
    }
    return true;
  }
  bool delete_(JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
               JS::ObjectOpResult& result) const override {
    return ThrowSecurityError(cx, id);
  }
  bool setPrototype(JSContext* cx, JS::HandleObject wrapper,
                    JS::HandleObject proto,
                    JS::ObjectOpResult& result) const override {
    // Its prototype reads as null, and may only be "changed" to that.
    return proto ? result.failCantSetProto() : result.succeed();
  }
  bool has(JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
           bool* bp) const override {
    JS::RootedValue value(cx);
    *bp = false;
    if (!Read(cx, wrapper, id, &value)) return false;
    *bp = true;
    return true;
  }
  bool hasOwn(JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
              bool* bp) const override {
    return has(cx, wrapper, id, bp);
  }
  bool get(JSContext* cx, JS::HandleObject wrapper, JS::HandleValue receiver,
           JS::HandleId id, JS::MutableHandleValue vp) const override {
    return Read(cx, wrapper, id, vp);
  }
  bool set(JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
           JS::HandleValue v, JS::HandleValue receiver,
           JS::ObjectOpResult& result) const override {
    return ThrowSecurityError(cx, id);
  }
  // Built-in methods called on it (Map.prototype.get.call(w)) are not
  // handed the window behind it.
  bool nativeCall(JSContext* cx, JS::IsAcceptableThis test, JS::NativeImpl impl,
                  const JS::CallArgs& args) const override {
    return js::BaseProxyHandler::nativeCall(cx, test, impl, args);
  }
  const char* className(JSContext* cx,
                        JS::HandleObject wrapper) const override {
    return "Window";
  }

 private:
  // What `id` reads as; false with a SecurityError pending for what script
  // of another origin may not use.
  static bool Read(JSContext* cx, JS::HandleObject wrapper, JS::HandleId id,
                   JS::MutableHandleValue vp) {
    JS::RootedObject window(cx, js::Wrapper::wrappedObject(wrapper));
    if (id.isInt()) {
      JS::RootedValue length(cx);
      if (!GetRelative(cx, window, WindowRelation::kLength, 0, &length))
        return false;
      if (id.toInt() < 0 || id.toInt() >= length.toInt32())
        return ThrowSecurityError(cx, id);
      return GetRelative(cx, window, WindowRelation::kChild,
                         static_cast<uint32_t>(id.toInt()), vp);
    }
    switch (Classify(cx, id)) {
      case CrossOriginName::kSelf:
        vp.setObject(*wrapper);
        return true;
      case CrossOriginName::kParent:
        return GetRelative(cx, window, WindowRelation::kParent, 0, vp);
      case CrossOriginName::kTop:
        return GetRelative(cx, window, WindowRelation::kTop, 0, vp);
      case CrossOriginName::kLength:
        return GetRelative(cx, window, WindowRelation::kLength, 0, vp);
      case CrossOriginName::kUndefined:
        vp.setUndefined();
        return true;
      case CrossOriginName::kRefused:
        break;
    }
    return ThrowSecurityError(cx, id);
  }
};

const CrossOriginWindowWrapper kCrossOriginWindowWrapper;

// Which wrapper an object of another compartment gets in the current one.
JSObject* WrapForCurrentRealm(JSContext* cx, JS::HandleObject existing,
                              JS::HandleObject object) {
  if (IsWindow(object) && !IsSameOriginAsCurrent(cx, object))
    return js::Wrapper::New(cx, object, &kCrossOriginWindowWrapper);
  return js::Wrapper::New(cx, object, &js::CrossCompartmentWrapper::singleton);
}

const JSWrapObjectCallbacks kWrapCallbacks = {WrapForCurrentRealm, nullptr};

}  // namespace

const JSWrapObjectCallbacks* WindowWrapCallbacks() { return &kWrapCallbacks; }

}  // namespace script_internal
}  // namespace cef_standin
