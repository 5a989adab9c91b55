// A window's frame-tree properties, its origin, and DOMException
// (windows.h).
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Id.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <js/Realm.h>
#include <js/String.h>
#include <js/Symbol.h>
#include <js/Wrapper.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <cstring>
#include <string>

#include "runtime/script/script_values.h"
#include "runtime/script/windows.h"

namespace cef_standin {
namespace script_internal {
namespace {

// The origin of a realm's document, as SpiderMonkey keeps it: the realm's
// principals.
class OriginPrincipals final : public JSPrincipals {
 public:
  explicit OriginPrincipals(const Origin& origin) : origin_(origin) {}

  const Origin& origin() const { return origin_; }

  // Nothing here serializes scripts or stacks with their principals.
  bool write(JSContext* cx, JSStructuredCloneWriter* writer) override {
    return false;
  }
  bool isSystemOrAddonPrincipal() override { return false; }

 private:
  const Origin origin_;
};

std::u16string Units(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Throws an error of the standard class `key` with `message`, made in the
// current realm. Returns false.
bool ThrowError(JSContext* cx, JSProtoKey key, const std::u16string& message) {
  JS::RootedObject constructor(cx);
  JS::RootedValue text(cx);
  JSString* string = JS_NewUCStringCopyN(cx, message.data(), message.size());
  if (!string || !JS_GetClassObject(cx, key, &constructor)) return false;
  text.setString(string);
  JS::RootedValue constructor_value(cx, JS::ObjectValue(*constructor));
  JS::RootedObject error(cx);
  if (!JS::Construct(cx, constructor_value, JS::HandleValueArray(text),
                     &error)) {
    return false;
  }
  JS::RootedValue error_value(cx, JS::ObjectValue(*error));
  JS_SetPendingException(cx, error_value);
  return false;
}

// ---------------------------------------------------------------------------
// DOMException, as WebIDL defines it: DOMException.prototype inherits from
// Error.prototype, so a DOMException is an Error (instanceof Error holds) and
// carries a stack. Here its name, message and code are the instance's own
// properties (not getters of the prototype): what script reads is the same.

struct LegacyCode {
  const char* name;      // the error name that has the code
  const char* constant;  // the constant on DOMException and its prototype
  int code;
};
constexpr LegacyCode kLegacyCodes[] = {
    {"IndexSizeError", "INDEX_SIZE_ERR", 1},
    {nullptr, "DOMSTRING_SIZE_ERR", 2},
    {"HierarchyRequestError", "HIERARCHY_REQUEST_ERR", 3},
    {"WrongDocumentError", "WRONG_DOCUMENT_ERR", 4},
    {"InvalidCharacterError", "INVALID_CHARACTER_ERR", 5},
    {nullptr, "NO_DATA_ALLOWED_ERR", 6},
    {"NoModificationAllowedError", "NO_MODIFICATION_ALLOWED_ERR", 7},
    {"NotFoundError", "NOT_FOUND_ERR", 8},
    {"NotSupportedError", "NOT_SUPPORTED_ERR", 9},
    {"InUseAttributeError", "INUSE_ATTRIBUTE_ERR", 10},
    {"InvalidStateError", "INVALID_STATE_ERR", 11},
    {"SyntaxError", "SYNTAX_ERR", 12},
    {"InvalidModificationError", "INVALID_MODIFICATION_ERR", 13},
    {"NamespaceError", "NAMESPACE_ERR", 14},
    {"InvalidAccessError", "INVALID_ACCESS_ERR", 15},
    {nullptr, "VALIDATION_ERR", 16},
    {"TypeMismatchError", "TYPE_MISMATCH_ERR", 17},
    {"SecurityError", "SECURITY_ERR", 18},
    {"NetworkError", "NETWORK_ERR", 19},
    {"AbortError", "ABORT_ERR", 20},
    {"URLMismatchError", "URL_MISMATCH_ERR", 21},
    {"QuotaExceededError", "QUOTA_EXCEEDED_ERR", 22},
    {"TimeoutError", "TIMEOUT_ERR", 23},
    {"InvalidNodeTypeError", "INVALID_NODE_TYPE_ERR", 24},
    {"DataCloneError", "DATA_CLONE_ERR", 25},
};

int CodeOf(const std::u16string& name) {
  for (const LegacyCode& entry : kLegacyCodes) {
    if (entry.name && name == Units(entry.name)) return entry.code;
  }
  return 0;
}

bool DefineLegacyCodes(JSContext* cx, JS::HandleObject object) {
  for (const LegacyCode& entry : kLegacyCodes) {
    if (!JS_DefineProperty(
            cx, object, entry.constant, entry.code,
            JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT)) {
      return false;
    }
  }
  return true;
}

// A DOMException of the current realm whose prototype is `new_target`'s.
bool NewDOMException(JSContext* cx, JS::HandleObject new_target,
                     const std::u16string& name, const std::u16string& message,
                     JS::MutableHandleValue out) {
  JS::RootedObject error_constructor(cx);
  if (!JS_GetClassObject(cx, JSProto_Error, &error_constructor)) return false;
  JSString* message_string =
      JS_NewUCStringCopyN(cx, message.data(), message.size());
  JS::RootedString name_string(
      cx, JS_NewUCStringCopyN(cx, name.data(), name.size()));
  if (!message_string || !name_string) return false;
  JS::RootedValue message_value(cx, JS::StringValue(message_string));
  JS::RootedValue constructor(cx, JS::ObjectValue(*error_constructor));
  // As Reflect.construct(Error, [message], new_target): an error object
  // with the caller's stack, file and line.
  JS::RootedObject error(cx);
  if (!JS::Construct(cx, constructor, new_target,
                     JS::HandleValueArray(message_value), &error) ||
      !JS_DefineProperty(cx, error, "name", name_string, 0) ||
      !JS_DefineProperty(cx, error, "code", CodeOf(name), 0)) {
    return false;
  }
  out.setObject(*error);
  return true;
}

bool ConstructDOMException(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.isConstructing()) {
    return ThrowError(cx, JSProto_TypeError,
                      u"Failed to construct 'DOMException': Please use the "
                      u"'new' operator, this DOM object constructor cannot be "
                      u"called as a function.");
  }
  std::u16string texts[2] = {u"", u"Error"};  // message, name
  for (unsigned i = 0; i < 2; ++i) {
    if (args.get(i).isUndefined()) continue;
    JSString* text = JS::ToString(cx, args[i]);
    if (!text) return false;
    texts[i] = CopyString(cx, text);
  }
  JS::RootedObject new_target(cx, &args.newTarget().toObject());
  return NewDOMException(cx, new_target, texts[1], texts[0], args.rval());
}

// The DOMException constructor of the current realm, made when first asked
// for; a page can't replace the one its errors are made with.
JSObject* DOMExceptionConstructor(JSContext* cx) {
  JS::RootedObject window(cx, JS::CurrentGlobalOrNull(cx));
  if (!window || !IsWindow(window)) return nullptr;
  const JS::Value& slot = JS::GetReservedSlot(window, kDOMExceptionSlot);
  if (slot.isObject()) return &slot.toObject();

  JS::RootedObject error_prototype(cx, JS::GetRealmErrorPrototype(cx));
  JS::RootedObject prototype(
      cx, error_prototype
              ? JS_NewObjectWithGivenProto(cx, nullptr, error_prototype)
              : nullptr);
  JSFunction* function = JS_NewFunction(cx, ConstructDOMException, 0,
                                        JSFUN_CONSTRUCTOR, "DOMException");
  if (!prototype || !function) return nullptr;
  JS::RootedObject constructor(cx, JS_GetFunctionObject(function));
  JS::RootedString tag(cx, JS_NewStringCopyZ(cx, "DOMException"));
  JS::RootedId tag_id(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(
                              cx, JS::SymbolCode::toStringTag)));
  if (!tag ||
      !JS_DefineProperty(cx, constructor, "prototype", prototype,
                         JSPROP_READONLY | JSPROP_PERMANENT) ||
      !JS_DefineProperty(cx, prototype, "constructor", constructor, 0) ||
      !JS_DefinePropertyById(cx, prototype, tag_id, tag, JSPROP_READONLY) ||
      !DefineLegacyCodes(cx, constructor) ||
      !DefineLegacyCodes(cx, prototype)) {
    return nullptr;
  }
  JS::SetReservedSlot(window, kDOMExceptionSlot, JS::ObjectValue(*constructor));
  return constructor;
}

// How a property key reads in an error message.
std::u16string KeyText(JSContext* cx, JS::HandleId id) {
  if (id.isInt()) return Units(std::to_string(id.toInt()));
  if (id.isString()) return CopyString(cx, id.toString());
  if (id.isSymbol()) {
    JS::RootedSymbol symbol(cx, id.toSymbol());
    JSString* description = JS::GetSymbolDescription(symbol);
    return u"Symbol(" + (description ? CopyString(cx, description) : u"") +
           u")";
  }
  return u"";
}

// Throws a SecurityError DOMException with `message`. Returns false.
bool ThrowSecurityErrorText(JSContext* cx, const std::u16string& message) {
  JS::RootedObject constructor(cx, DOMExceptionConstructor(cx));
  if (!constructor) return ThrowError(cx, JSProto_Error, message);
  JS::RootedValue error(cx);
  if (NewDOMException(cx, constructor, u"SecurityError", message, &error))
    JS_SetPendingException(cx, error);
  return false;
}

std::u16string BlockedFrameText(JSContext* cx) {
  const Origin* origin = OriginOfWindow(JS::CurrentGlobalOrNull(cx));
  return u"Blocked a frame with origin \"" +
         Units(origin ? origin->serialization() : "null") + u"\" from ";
}

// ---------------------------------------------------------------------------
// The frame element: what frameElement gives in a child frame.

constexpr size_t kFrameIdSlot = 0;
const JSClass kFrameElementClass = {"HTMLIFrameElement",
                                    JSCLASS_HAS_RESERVED_SLOTS(1),
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

bool WrapWindow(JSContext* cx, JSObject* window, JS::MutableHandleValue out) {
  if (!window) {
    out.setNull();
    return true;
  }
  JS::RootedObject object(cx, window);
  if (!JS_WrapObject(cx, &object)) return false;
  out.setObject(*object);
  return true;
}

// contentWindow of a frame element: the child frame's current window, or
// null once that frame is gone from the element's document.
bool FrameElementContentWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* element = args.thisv().isObject()
                          ? js::CheckedUnwrapStatic(&args.thisv().toObject())
                          : nullptr;
  if (!element || JS::GetClass(element) != &kFrameElementClass)
    return ThrowError(cx, JSProto_TypeError, u"Illegal invocation");
  const double id = JS::GetReservedSlot(element, kFrameIdSlot).toDouble();
  CefRefPtr<CefFrame> parent =
      FrameOfWindow(JS::GetNonCCWObjectGlobal(element));
  JSObject* window = nullptr;
  if (parent) {
    for (const CefRefPtr<CefFrame>& child : ChildFramesOf(parent)) {
      if (static_cast<double>(child->GetIdentifier()) == id)
        window = WindowOfFrame(child);
    }
  }
  return WrapWindow(cx, window, args.rval());
}

// The element of `frame` in its parent's document, made in the current
// realm (the parent's). There is no DOM yet: this object stands for the
// <iframe> element with what pages ask of one most (tagName, name, src,
// contentWindow). Once the renderer has a DOM, frameElement gives the
// frame's element there, and this is the one place to change.
JSObject* NewFrameElement(JSContext* cx, CefRefPtr<CefFrame> frame) {
  JS::RootedObject element(cx, JS_NewObject(cx, &kFrameElementClass));
  if (!element) return nullptr;
  JS::SetReservedSlot(
      element, kFrameIdSlot,
      JS::DoubleValue(static_cast<double>(frame->GetIdentifier())));
  const std::u16string name = frame->GetName().ToString16();
  const std::u16string url = frame->GetURL().ToString16();
  JS::RootedString tag(cx, JS_NewStringCopyZ(cx, "IFRAME"));
  JS::RootedString name_string(
      cx, JS_NewUCStringCopyN(cx, name.data(), name.size()));
  JS::RootedString src(cx, JS_NewUCStringCopyN(cx, url.data(), url.size()));
  const unsigned kReadOnly = JSPROP_ENUMERATE | JSPROP_READONLY;
  if (!tag || !name_string || !src ||
      !JS_DefineProperty(cx, element, "tagName", tag, kReadOnly) ||
      !JS_DefineProperty(cx, element, "name", name_string, kReadOnly) ||
      !JS_DefineProperty(cx, element, "src", src, kReadOnly) ||
      !JS_DefineProperty(cx, element, "contentWindow",
                         FrameElementContentWindow, nullptr,
                         JSPROP_ENUMERATE)) {
    return nullptr;
  }
  return element;
}

// frameElement of `frame`'s window: one element per child frame and parent
// document, so that it compares equal to itself.
bool FrameElement(JSContext* cx, JSObject* parent_window,
                  CefRefPtr<CefFrame> frame, JS::MutableHandleValue out) {
  JS::RootedObject element(cx);
  {
    JS::RootedObject parent(cx, parent_window);
    JSAutoRealm realm(cx, parent);
    JS::RootedObject table(cx);
    const JS::Value& slot = JS::GetReservedSlot(parent, kFrameElementsSlot);
    if (slot.isObject()) {
      table = &slot.toObject();
    } else {
      table = JS_NewObjectWithGivenProto(cx, nullptr, nullptr);
      if (!table) return false;
      JS::SetReservedSlot(parent, kFrameElementsSlot, JS::ObjectValue(*table));
    }
    const std::string key = std::to_string(frame->GetIdentifier());
    JS::RootedValue found(cx);
    if (!JS_GetProperty(cx, table, key.c_str(), &found)) return false;
    if (found.isObject()) {
      element = &found.toObject();
    } else {
      element = NewFrameElement(cx, frame);
      if (!element || !JS_DefineProperty(cx, table, key.c_str(), element, 0)) {
        return false;
      }
    }
  }
  if (!JS_WrapObject(cx, &element)) return false;
  out.setObject(*element);
  return true;
}

// ---------------------------------------------------------------------------
// The properties.

// The window a getter or setter was called on: its receiver, or the
// window of its own realm when called without one. Throws for anything else
// and for a window of another origin.
bool ThisWindow(JSContext* cx, const JS::CallArgs& args,
                JS::MutableHandleObject window) {
  if (args.thisv().isNullOrUndefined()) {
    window.set(JS::CurrentGlobalOrNull(cx));
    return true;
  }
  JSObject* object = args.thisv().isObject()
                         ? js::CheckedUnwrapStatic(&args.thisv().toObject())
                         : nullptr;
  if (!object || !IsWindow(object))
    return ThrowError(cx, JSProto_TypeError, u"Illegal invocation");
  if (!IsSameOriginAsCurrent(cx, object)) {
    return ThrowSecurityErrorText(
        cx, BlockedFrameText(cx) + u"accessing a cross-origin frame.");
  }
  window.set(object);
  return true;
}

template <WindowRelation kRelation>
bool RelationGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject window(cx);
  if (!ThisWindow(cx, args, &window)) return false;
  return GetRelative(cx, window, kRelation, 0, args.rval());
}

constexpr size_t kChildIndexSlot = 0;

// window[i]: the index is the getter's own.
bool ChildWindowGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const int32_t index =
      js::GetFunctionNativeReserved(&args.callee(), kChildIndexSlot).toInt32();
  JS::RootedObject window(cx);
  if (!ThisWindow(cx, args, &window)) return false;
  return GetRelative(cx, window, WindowRelation::kChild,
                     static_cast<uint32_t>(index), args.rval());
}

// A [Replaceable] property: assigning to it replaces it with the value.
template <const char* kName>
bool Replace(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject target(cx, args.thisv().isObject()
                                  ? &args.thisv().toObject()
                                  : JS::CurrentGlobalOrNull(cx));
  JS::RootedValue value(cx, args.get(0));
  args.rval().setUndefined();
  return JS_DefineProperty(cx, target, kName, value, JSPROP_ENUMERATE);
}

constexpr char kParent[] = "parent";
constexpr char kFrames[] = "frames";
constexpr char kLength[] = "length";
constexpr char kOrigin[] = "origin";

// As HTML's Window has them: top can't be replaced or deleted, frameElement
// can't be replaced, the others are [Replaceable].
const JSPropertySpec kWindowProperties[] = {
    JS_PSGS("parent", RelationGetter<WindowRelation::kParent>, Replace<kParent>,
            JSPROP_ENUMERATE),
    JS_PSG("top", RelationGetter<WindowRelation::kTop>,
           JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_PSGS("frames", RelationGetter<WindowRelation::kSelf>, Replace<kFrames>,
            JSPROP_ENUMERATE),
    JS_PSGS("length", RelationGetter<WindowRelation::kLength>, Replace<kLength>,
            JSPROP_ENUMERATE),
    JS_PSG("frameElement", RelationGetter<WindowRelation::kFrameElement>,
           JSPROP_ENUMERATE),
    JS_PSGS("origin", RelationGetter<WindowRelation::kOrigin>, Replace<kOrigin>,
            JSPROP_ENUMERATE),
    JS_PS_END,
};

bool IsDOMExceptionKey(jsid id) {
  return id.isString() &&
         JS_LinearStringEqualsLiteral(JS_ASSERT_STRING_IS_LINEAR(id.toString()),
                                      "DOMException");
}

}  // namespace

JSPrincipals* NewOriginPrincipals(const Origin& origin) {
  return new OriginPrincipals(origin);
}

void DestroyOriginPrincipals(JSPrincipals* principals) {
  delete static_cast<OriginPrincipals*>(principals);
}

const Origin* OriginOfWindow(JSObject* window) {
  if (!window || !IsWindow(window)) return nullptr;
  JSPrincipals* principals =
      JS::GetRealmPrincipals(JS::GetObjectRealmOrNull(window));
  return principals ? &static_cast<OriginPrincipals*>(principals)->origin()
                    : nullptr;
}

bool IsSameOriginAsCurrent(JSContext* cx, JSObject* window) {
  const Origin* origin = OriginOfWindow(window);
  const Origin* current = OriginOfWindow(JS::CurrentGlobalOrNull(cx));
  return !origin || !current || origin->IsSameOrigin(*current);
}

bool DefineWindowProperties(JSContext* cx, JS::HandleObject window) {
  return JS_DefineProperties(cx, window, kWindowProperties);
}

bool MayResolveWindowProperty(const JSAtomState& names, jsid id,
                              JSObject* maybe_window) {
  return id.isInt() || IsDOMExceptionKey(id);
}

bool ResolveWindowProperty(JSContext* cx, JS::HandleObject window,
                           JS::HandleId id, bool* resolved) {
  *resolved = false;
  if (IsDOMExceptionKey(id)) {
    JSAutoRealm realm(cx, window);
    JS::RootedObject constructor(cx, DOMExceptionConstructor(cx));
    if (!constructor ||
        !JS_DefinePropertyById(cx, window, id, constructor, JSPROP_RESOLVING)) {
      return false;
    }
    *resolved = true;
    return true;
  }
  if (!id.isInt() || id.toInt() < 0) return true;
  // Only the indices of child frames that exist now: a later one is
  // resolved when it is first asked for.
  JSAutoRealm realm(cx, window);
  JS::RootedValue length(cx);
  if (!GetRelative(cx, window, WindowRelation::kLength, 0, &length))
    return false;
  if (id.toInt() >= length.toInt32()) return true;
  JSFunction* getter =
      js::NewFunctionWithReserved(cx, ChildWindowGetter, 0, 0, nullptr);
  if (!getter) return false;
  JS::RootedObject getter_object(cx, JS_GetFunctionObject(getter));
  js::SetFunctionNativeReserved(getter_object, kChildIndexSlot,
                                JS::Int32Value(id.toInt()));
  // An accessor, so that it follows the frame tree: not enumerable, as the
  // window's other lazily made properties.
  if (!JS_DefinePropertyById(cx, window, id, getter_object, nullptr,
                             JSPROP_RESOLVING)) {
    return false;
  }
  *resolved = true;
  return true;
}

bool GetRelative(JSContext* cx, JS::HandleObject window,
                 WindowRelation relation, uint32_t index,
                 JS::MutableHandleValue out) {
  if (relation == WindowRelation::kSelf) return WrapWindow(cx, window, out);
  if (relation == WindowRelation::kOrigin) {
    const Origin* origin = OriginOfWindow(window);
    JSString* text = JS_NewStringCopyZ(
        cx, origin ? origin->serialization().c_str() : "null");
    if (!text) return false;
    out.setString(text);
    return true;
  }
  // A released document's window is in no frame tree any more.
  CefRefPtr<CefFrame> frame = FrameOfWindow(window);
  switch (relation) {
    case WindowRelation::kParent: {
      if (!frame) break;
      CefRefPtr<CefFrame> parent = frame->GetParent();
      return WrapWindow(cx, parent ? WindowOfFrame(parent) : window.get(), out);
    }
    case WindowRelation::kTop: {
      if (!frame) break;
      CefRefPtr<CefFrame> top = frame;
      while (CefRefPtr<CefFrame> parent = top->GetParent()) top = parent;
      return WrapWindow(cx, WindowOfFrame(top), out);
    }
    case WindowRelation::kLength:
    case WindowRelation::kChild: {
      int32_t count = 0;
      if (frame) {
        for (const CefRefPtr<CefFrame>& child : ChildFramesOf(frame)) {
          JSObject* child_window = WindowOfFrame(child);
          if (!child_window) continue;
          if (relation == WindowRelation::kChild &&
              static_cast<uint32_t>(count) == index) {
            return WrapWindow(cx, child_window, out);
          }
          ++count;
        }
      }
      if (relation == WindowRelation::kLength) {
        out.setInt32(count);
      } else {
        out.setUndefined();
      }
      return true;
    }
    case WindowRelation::kFrameElement: {
      CefRefPtr<CefFrame> parent = frame ? frame->GetParent() : nullptr;
      JSObject* parent_window = parent ? WindowOfFrame(parent) : nullptr;
      // Null for script that may not see the parent's document.
      if (!parent_window || !IsSameOriginAsCurrent(cx, parent_window)) break;
      return FrameElement(cx, parent_window, frame, out);
    }
    case WindowRelation::kSelf:
    case WindowRelation::kOrigin:
      break;
  }
  out.setNull();
  return true;
}

bool ThrowSecurityError(JSContext* cx, JS::HandleId id) {
  return ThrowSecurityErrorText(
      cx, BlockedFrameText(cx) + u"accessing property \"" + KeyText(cx, id) +
              u"\" of a cross-origin frame.");
}

}  // namespace script_internal
}  // namespace cef_standin
