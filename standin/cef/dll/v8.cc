/*
 * Backs CEF's C structs for V8 values, contexts, exceptions and stack traces with plain C++
 * objects, whose function pointers lead to the callbacks here. Every value starts in NewValue, and
 * each factory then fills in the fields its kind uses. A call to a function, from the application
 * or from the page, ends up in Run, which either calls the application's handler or writes a trace
 * line. The stack of entered contexts is the shared state: Run, enter and exit change it, and the
 * exported create functions for objects and functions need it to be non-empty. References follow
 * the C API: a struct passed as an argument hands one over, so failing paths must drop it too,
 * while self is only borrowed.
 */
#include "v8.h"

#include <cmath>
#include <utility>

#include "include/capi/cef_browser_capi.h"
#include "include/capi/cef_frame_capi.h"
#include "include/internal/cef_string_list.h"
#include "messages.h"
#include "objects.h"
#include "strings.h"
#include "trace.h"
#include "unimplemented_members.h"

namespace cef_dll {
namespace {

// The kind is set once, in NewValue, and decides which fields of ValueObject mean anything.
// Numbers have three kinds because the same 32 bits read differently as signed and unsigned.
enum class Kind {
  kUndefined,
  kNull,
  kBool,
  kInt,
  kUInt,
  kDouble,
  kString,
  kObject,
  kArray,
  kFunction,
};

// Keys are unique within an object because PutProperty looks for an existing one first. The vector
// keeps them in the order they were added, which is also the order GetKeys reports.
struct Property {
  std::wstring key;
  cef_v8value_t* value;  // one reference, the property's
  int attributes;
};

// Value() casts the API pointer straight to this struct, so api has to stay the first member.
struct ValueObject {
  cef_v8value_t api;
  Kind kind = Kind::kUndefined;
  bool bool_value = false;
  // Holds the two's complement pattern: -1 is stored as 4294967295 and becomes -1 again when cast
  // to int32_t. The kind tells which reading is the number.
  uint32_t bits = 0;  // int and uint
  double double_value = 0;
  std::wstring string_value;
  // Objects, arrays (keyed "0", "1", ...) and functions.
  std::vector<Property> properties;
  // Where it was made: referenced, as a function keeps its context alive,
  // except by the context's own global object.
  cef_v8context_t* context = nullptr;
  // Set only by the exported create functions for objects and functions; primitives leave it
  // false.
  bool user_created = false;
  // Tells the cleanup in NewValue that context was stored without a reference and must not be
  // dropped.
  bool is_global = false;
  // Functions.
  std::wstring function_name;
  // Null for a function of the page. Run chooses between calling and tracing by this pointer
  // alone.
  cef_v8handler_t* handler = nullptr;  // the application's, held
  // What the last execute_function threw.
  bool has_exception = false;
  // Kept until the next run of the function or clear_exception. CallFromPage reads it after Run
  // has returned null.
  std::wstring exception;
};

// As with ValueObject, api must come first for the cast in Context(). The context owns its global
// object, and the global points back without a reference, since two references would keep both
// alive for good.
struct ContextObject {
  cef_v8context_t api;
  cef_browser_t* browser;  // referenced
  cef_frame_t* frame;      // referenced
  cef_v8value_t* global;   // referenced
  // Goes from true to false once, in InvalidateContext. The struct itself lives on for as long as
  // something references it.
  bool valid = true;
};

// Here too api must come first, because ExceptionMessage casts self back to this struct.
struct ExceptionObject {
  cef_v8exception_t api;
  std::wstring message;
};

ValueObject& Value(cef_v8value_t* self) {
  return *reinterpret_cast<ValueObject*>(self);
}

ContextObject& Context(cef_v8context_t* self) {
  return *reinterpret_cast<ContextObject*>(self);
}

// The contexts entered, innermost last: by enter(), and by every call the
// stand-in makes into a function's handler.
std::vector<cef_v8context_t*>& EnteredContexts() {
  // Allocated once and never deleted, so no destructor runs for it at exit. The entries are plain
  // pointers without a reference, so whoever enters a context must keep it alive until it has left
  // again.
  static auto* contexts = new std::vector<cef_v8context_t*>();
  return *contexts;
}

// These are the kinds that can have properties. PutProperty refuses the others, so their property
// list stays empty.
bool IsObjectKind(Kind kind) {
  return kind == Kind::kObject || kind == Kind::kArray ||
         kind == Kind::kFunction;
}

bool IsNumber(Kind kind) {
  return kind == Kind::kInt || kind == Kind::kUInt || kind == Kind::kDouble;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUndefined:
      return "undefined";
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kUInt:
      return "uint";
    case Kind::kDouble:
      return "double";
    case Kind::kString:
      return "string";
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
    case Kind::kFunction:
      return "function";
  }
  // Reached only by a value outside the enumerators, as the switch names each of them.
  return "?";
}

// A linear search with an exact, case-sensitive match. The pointer goes into the vector, so it
// holds only until a property is added or erased.
Property* FindProperty(ValueObject& value, const std::wstring& key) {
  for (Property& property : value.properties) {
    if (property.key == key) return &property;
  }
  return nullptr;
}

// Members that return early on false do so before they use the value's data; the name passed along
// is the API call to report.
bool Live(cef_v8value_t* self, const char* call) {
  return IsLive(&self->base, call);
}

// Sets or replaces a property, taking the reference of `member`. A
// read-only property keeps its value, as in V8 outside strict mode.
bool PutProperty(ValueObject& object, const std::wstring& key,
                 cef_v8value_t* member, int attributes) {
  if (!IsObjectKind(object.kind)) {
    Drop(member);
    return false;
  }
  // A replaced property keeps its place and its first attributes; the attributes argument counts
  // only for a new key.
  if (Property* existing = FindProperty(object, key)) {
    if (existing->attributes & V8_PROPERTY_ATTRIBUTE_READONLY) {
      Drop(member);
      return false;
    }
    Drop(existing->value);
    existing->value = member;
    return true;
  }
  object.properties.push_back({key, member, attributes});
  return true;
}

// The list is moved out before anything is dropped, because dropping a member can free it and run
// application code that comes back to this object. Such code then finds an empty list and not one
// in the middle of a loop.
void LetGoOfProperties(ValueObject& object) {
  std::vector<Property> properties = std::move(object.properties);
  // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
  object.properties.clear();
  for (Property& property : properties) Drop(property.value);
}

cef_v8value_t* NewValue(Kind kind, std::string label);

// -- cef_v8value_t members --------------------------------------------------

int CEF_CALLBACK IsValid(cef_v8value_t* self) {
  if (!Live(self, "cef_v8value_t::is_valid")) return 0;
  const ValueObject& value = Value(self);
  // Primitives have no context and so stay valid; objects, arrays and functions turn invalid
  // together with theirs.
  return !value.context || Context(value.context).valid;
}
int CEF_CALLBACK IsUndefined(cef_v8value_t* self) {
  return Value(self).kind == Kind::kUndefined;
}
int CEF_CALLBACK IsNull(cef_v8value_t* self) {
  return Value(self).kind == Kind::kNull;
}
int CEF_CALLBACK IsBool(cef_v8value_t* self) {
  return Value(self).kind == Kind::kBool;
}
// CEF counts a uint as an int and an int as a uint: both getters give the
// same 32 bits.
int CEF_CALLBACK IsInt(cef_v8value_t* self) {
  return Value(self).kind == Kind::kInt || Value(self).kind == Kind::kUInt;
}
int CEF_CALLBACK IsDouble(cef_v8value_t* self) {
  return IsNumber(Value(self).kind);
}
// Stands in the slots for dates, array buffers and promises, none of which has a Kind here.
int CEF_CALLBACK IsNo(cef_v8value_t* self) { return 0; }
int CEF_CALLBACK IsString(cef_v8value_t* self) {
  return Value(self).kind == Kind::kString;
}
int CEF_CALLBACK IsObject(cef_v8value_t* self) {
  return IsObjectKind(Value(self).kind);
}
int CEF_CALLBACK IsArray(cef_v8value_t* self) {
  return Value(self).kind == Kind::kArray;
}
int CEF_CALLBACK IsFunction(cef_v8value_t* self) {
  return Value(self).kind == Kind::kFunction;
}

// Primitives compare by content; objects, arrays and functions only by identity. The reference of
// that is dropped at the end on every path, even when the check of self fails.
int CEF_CALLBACK IsSame(cef_v8value_t* self, cef_v8value_t* that) {
  bool same = false;
  if (that && Live(self, "cef_v8value_t::is_same") &&
      Live(that, "cef_v8value_t::is_same argument")) {
    const ValueObject& a = Value(self);
    const ValueObject& b = Value(that);
    // Needed before the bits are compared: the int -1 and the uint 4294967295 have the same 32
    // bits but are different numbers. NewInteger gives each number just one of the two kinds, so
    // equal integers are not missed.
    if (a.kind == b.kind) {
      switch (a.kind) {
        case Kind::kUndefined:
        case Kind::kNull:
          same = true;
          break;
        case Kind::kBool:
          same = a.bool_value == b.bool_value;
          break;
        case Kind::kInt:
        case Kind::kUInt:
          same = a.bits == b.bits;
          break;
        case Kind::kDouble:
          same = a.double_value == b.double_value;
          break;
        case Kind::kString:
          same = a.string_value == b.string_value;
          break;
        default:
          same = self == that;
      }
    }
  }
  Drop(that);
  return same;
}

int CEF_CALLBACK GetBoolValue(cef_v8value_t* self) {
  return Value(self).kind == Kind::kBool && Value(self).bool_value;
}
// Nothing is converted: a double, a bool or a numeric string gives 0. The uint 4294967295 reads as
// -1 here.
int32 CEF_CALLBACK GetIntValue(cef_v8value_t* self) {
  return IsInt(self) ? static_cast<int32_t>(Value(self).bits) : 0;
}
uint32 CEF_CALLBACK GetUIntValue(cef_v8value_t* self) {
  return IsInt(self) ? Value(self).bits : 0;
}
double CEF_CALLBACK GetDoubleValue(cef_v8value_t* self) {
  const ValueObject& value = Value(self);
  // The cast restores the sign before widening. Without it the int -1 would come out as
  // 4294967295.0.
  if (value.kind == Kind::kInt) return static_cast<int32_t>(value.bits);
  if (value.kind == Kind::kUInt) return value.bits;
  return value.kind == Kind::kDouble ? value.double_value : 0;
}
cef_string_userfree_t CEF_CALLBACK GetStringValue(cef_v8value_t* self) {
  if (!Live(self, "cef_v8value_t::get_string_value")) return nullptr;
  const ValueObject& value = Value(self);
  // An empty string and a value that is no string both give null, so a caller has to ask is_string
  // to tell them apart.
  if (value.kind != Kind::kString || value.string_value.empty())
    return nullptr;
  return NewUserFreeString(value.string_value);
}
int CEF_CALLBACK IsUserCreated(cef_v8value_t* self) {
  return Value(self).user_created;
}

int CEF_CALLBACK HasException(cef_v8value_t* self) {
  return Value(self).has_exception;
}
// Makes a new exception object on each call, so the caller's copy outlives clear_exception and
// later runs.
cef_v8exception_t* CEF_CALLBACK GetException(cef_v8value_t* self) {
  const ValueObject& value = Value(self);
  return value.has_exception ? NewException(value.exception) : nullptr;
}
int CEF_CALLBACK ClearException(cef_v8value_t* self) {
  Value(self).has_exception = false;
  Value(self).exception.clear();
  return 1;
}
int CEF_CALLBACK WillRethrowExceptions(cef_v8value_t* self) { return 0; }

int CEF_CALLBACK HasValueByKey(cef_v8value_t* self, const cef_string_t* key) {
  if (!Live(self, "cef_v8value_t::has_value_bykey")) return 0;
  return IsObjectKind(Value(self).kind) &&
         FindProperty(Value(self), ToWide(key)) != nullptr;
}
int CEF_CALLBACK HasValueByIndex(cef_v8value_t* self, int index) {
  if (!Live(self, "cef_v8value_t::has_value_byindex") || index < 0) return 0;
  // No check of the kind is needed, since only object kinds ever get properties. Index 3 looks for
  // the key "3".
  return FindProperty(Value(self), std::to_wstring(index)) != nullptr;
}
// Returns 1 whether the key was removed, protected or never there; 0 means only that the liveness
// check failed.
int CEF_CALLBACK DeleteValueByKey(cef_v8value_t* self,
                                  const cef_string_t* key) {
  if (!Live(self, "cef_v8value_t::delete_value_bykey")) return 0;
  ValueObject& object = Value(self);
  const std::wstring name = ToWide(key);
  for (size_t i = 0; i < object.properties.size(); ++i) {
    if (object.properties[i].key != name) continue;
    // A don't-delete property counts as deleted, as CEF documents.
    if (object.properties[i].attributes & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
      return 1;
    cef_v8value_t* member = object.properties[i].value;
    // The entry leaves the list before its value is dropped, so code run by that release can't
    // find a member that is going away.
    object.properties.erase(object.properties.begin() +
                            static_cast<ptrdiff_t>(i));
    Drop(member);
    return 1;
  }
  return 1;
}
// A missing member reads as undefined, as a page's lookup does.
cef_v8value_t* CEF_CALLBACK GetValueByKey(cef_v8value_t* self,
                                          const cef_string_t* key) {
  if (!Live(self, "cef_v8value_t::get_value_bykey") ||
      !IsObjectKind(Value(self).kind)) {
    return nullptr;
  }
  const Property* property = FindProperty(Value(self), ToWide(key));
  // The caller gets a reference of its own and can keep the value after the property is replaced
  // or deleted.
  return property ? Share(property->value) : NewUndefined();
}
cef_v8value_t* CEF_CALLBACK GetValueByIndex(cef_v8value_t* self, int index) {
  if (!Live(self, "cef_v8value_t::get_value_byindex") || index < 0 ||
      !IsObjectKind(Value(self).kind)) {
    return nullptr;
  }
  const Property* property = FindProperty(Value(self), std::to_wstring(index));
  return property ? Share(property->value) : NewUndefined();
}
// Takes the reference of value whatever the outcome: it ends up in the property or is dropped here
// or in PutProperty.
int CEF_CALLBACK SetValueByKey(cef_v8value_t* self, const cef_string_t* key,
                               cef_v8value_t* value,
                               cef_v8_propertyattribute_t attribute) {
  if (!Live(self, "cef_v8value_t::set_value_bykey") || !value) {
    Drop(value);
    return 0;
  }
  return PutProperty(Value(self), ToWide(key), value, attribute);
}
int CEF_CALLBACK SetValueByIndex(cef_v8value_t* self, int index,
                                 cef_v8value_t* value) {
  if (!Live(self, "cef_v8value_t::set_value_byindex") || !value ||
      index < 0) {
    Drop(value);
    return 0;
  }
  return PutProperty(Value(self), std::to_wstring(index), value,
                     V8_PROPERTY_ATTRIBUTE_NONE);
}
int CEF_CALLBACK GetKeys(cef_v8value_t* self, cef_string_list_t keys) {
  if (!Live(self, "cef_v8value_t::get_keys")) return 0;
  for (const Property& property : Value(self).properties) {
    if (property.attributes & V8_PROPERTY_ATTRIBUTE_DONTENUM) continue;
    cef_string_t key = {};
    SetString(property.key, &key);
    // The list makes its own copy of the string, so the temporary has to be cleared on each round
    // or it would leak.
    cef_string_list_append(keys, &key);
    cef_string_clear(&key);
  }
  return 1;
}
// The length is the number of stored properties, which NewArray fills from "0" to length - 1.
int CEF_CALLBACK GetArrayLength(cef_v8value_t* self) {
  return Value(self).kind == Kind::kArray
             ? static_cast<int>(Value(self).properties.size())
             : 0;
}
cef_string_userfree_t CEF_CALLBACK GetFunctionName(cef_v8value_t* self) {
  if (Value(self).kind != Kind::kFunction) return nullptr;
  return NewUserFreeString(Value(self).function_name);
}
cef_v8handler_t* CEF_CALLBACK GetFunctionHandler(cef_v8value_t* self) {
  return Share(Value(self).handler);
}

// Runs `self` with `context` entered. Takes the references of `receiver`
// and `arguments`; the result carries one for the caller.
cef_v8value_t* Run(cef_v8value_t* self, cef_v8context_t* context,
                   cef_v8value_t* receiver,
                   const std::vector<cef_v8value_t*>& arguments) {
  ValueObject& function = Value(self);
  // Cleared before anything can fail, so an exception of an earlier call isn't taken for one of
  // this call.
  function.has_exception = false;
  function.exception.clear();
  // A function of a context that is gone still runs, as in V8: its
  // handler finds that context no longer valid.
  if (function.kind != Kind::kFunction ||
      !Live(self, "cef_v8value_t::execute_function") || !context) {
    Drop(receiver);
    for (cef_v8value_t* argument : arguments) Drop(argument);
    return nullptr;
  }
  // The receiver's reference is given away below, so the global needs an extra one here. Passing
  // the context's own would free the global too early.
  if (!receiver) receiver = Share(Context(context).global);
  // While the handler runs this is the current context, so objects it creates belong here and
  // functions it executes without naming a context run here.
  EnteredContexts().push_back(context);
  cef_v8value_t* result = nullptr;
  if (function.handler) {
    // The handler takes over these references, as the C API passes them.
    cef_string_t name = {};
    SetString(function.function_name, &name);
    cef_v8value_t* retval = nullptr;
    cef_string_t exception = {};
    function.handler->execute(function.handler, &name, receiver,
                              arguments.size(), arguments.data(), &retval,
                              &exception);
    // Copied out before the string is cleared. An exception counts as thrown only when its text is
    // not empty; the handler's return code is not looked at.
    const std::wstring thrown = ToWide(&exception);
    cef_string_clear(&exception);
    cef_string_clear(&name);
    if (!thrown.empty()) {
      function.has_exception = true;
      function.exception = thrown;
      // A handler may set both a result and an exception. The exception wins, and the result would
      // leak if it weren't dropped.
      Drop(retval);
    } else {
      result = retval ? retval : NewUndefined();
    }
  } else {
    // A page function f called with 1 and "x" is traced as callback
    // {"function":"f","args":[{"int":1},{"string":"x"}]}, and its result is undefined. With no
    // handler to take them over, the references are dropped here, each argument after it has been
    // written.
    std::string line = "callback {\"function\":" +
                       JsonQuote(function.function_name) + ",\"args\":[";
    for (size_t i = 0; i < arguments.size(); ++i) {
      line += (i ? "," : "") + ValueJson(arguments[i]);
      Drop(arguments[i]);
    }
    TraceLine(line + "]}");
    Drop(receiver);
    result = NewUndefined();
  }
  // Takes off whatever is on top, so a handler must exit every context it enters before it
  // returns.
  EnteredContexts().pop_back();
  return result;
}

// Copies the pointers, not the references, which still have to be used up by Run. A count of 0
// gives an empty list even when the array is null.
std::vector<cef_v8value_t*> Arguments(size_t count,
                                      cef_v8value_t* const* arguments) {
  return std::vector<cef_v8value_t*>(arguments, arguments + count);
}

// The innermost entered context wins over the function's own, which is used only when none is
// entered. CallFromPage differs: it always uses the function's own.
cef_v8value_t* CEF_CALLBACK ExecuteFunction(cef_v8value_t* self,
                                            cef_v8value_t* object,
                                            size_t count,
                                            cef_v8value_t* const* arguments) {
  const std::vector<cef_v8value_t*> list = Arguments(count, arguments);
  cef_v8context_t* context = EnteredContexts().empty()
                                 ? Value(self).context
                                 : EnteredContexts().back();
  return Run(self, context, object, list);
}

cef_v8value_t* CEF_CALLBACK ExecuteFunctionWithContext(
    cef_v8value_t* self, cef_v8context_t* context, cef_v8value_t* object,
    size_t count, cef_v8value_t* const* arguments) {
  const std::vector<cef_v8value_t*> list = Arguments(count, arguments);
  cef_v8value_t* result = Run(self, context, object, list);
  // Dropped only after the run, because the stack of entered contexts holds the pointer without a
  // reference of its own.
  Drop(context);
  return result;
}

// Builds the part all kinds share, with the whole function table; context, text, number and
// handler are left for the factory to set. The table is the same for every kind, so the members
// check the kind themselves.
cef_v8value_t* NewValue(Kind kind, std::string label) {
  auto* value = new ValueObject();
  value->kind = kind;
  FillUnimplemented(&value->api);
  InitObject(&value->api, "cef_v8value_t", std::move(label), [value] {
    LetGoOfProperties(*value);
    // The global object took no reference of its context, so dropping one here would release the
    // context once too often.
    if (value->context && !value->is_global) Drop(value->context);
    if (value->handler) {
      cef_v8handler_t* handler = value->handler;
      // Cleared before the handler is let go, so that code run by its release no longer finds it
      // through this value.
      value->handler = nullptr;
      LetGoApp(handler);
    }
  });
  cef_v8value_t& api = value->api;
  api.is_valid = IsValid;
  api.is_undefined = IsUndefined;
  api.is_null = IsNull;
  api.is_bool = IsBool;
  api.is_int = IsInt;
  api.is_uint = IsInt;
  api.is_double = IsDouble;
  api.is_date = IsNo;
  api.is_string = IsString;
  api.is_object = IsObject;
  api.is_array = IsArray;
  api.is_array_buffer = IsNo;
  api.is_function = IsFunction;
  api.is_promise = IsNo;
  api.is_same = IsSame;
  api.get_bool_value = GetBoolValue;
  api.get_int_value = GetIntValue;
  api.get_uint_value = GetUIntValue;
  api.get_double_value = GetDoubleValue;
  api.get_string_value = GetStringValue;
  api.is_user_created = IsUserCreated;
  api.has_exception = HasException;
  api.get_exception = GetException;
  api.clear_exception = ClearException;
  api.will_rethrow_exceptions = WillRethrowExceptions;
  api.has_value_bykey = HasValueByKey;
  api.has_value_byindex = HasValueByIndex;
  api.delete_value_bykey = DeleteValueByKey;
  api.get_value_bykey = GetValueByKey;
  api.get_value_byindex = GetValueByIndex;
  api.set_value_bykey = SetValueByKey;
  api.set_value_byindex = SetValueByIndex;
  api.get_keys = GetKeys;
  api.get_array_length = GetArrayLength;
  api.get_function_name = GetFunctionName;
  api.get_function_handler = GetFunctionHandler;
  api.execute_function = ExecuteFunction;
  api.execute_function_with_context = ExecuteFunctionWithContext;
  return &api;
}

// -- cef_v8exception_t ------------------------------------------------------

cef_string_userfree_t CEF_CALLBACK ExceptionMessage(cef_v8exception_t* self) {
  return NewUserFreeString(reinterpret_cast<ExceptionObject*>(self)->message);
}

int CEF_CALLBACK StackTraceIsValid(cef_v8stack_trace_t* self) { return 1; }
int CEF_CALLBACK StackTraceGetFrameCount(cef_v8stack_trace_t* self) {
  return 0;
}

}  // namespace

cef_v8exception_t* NewException(const std::wstring& message) {
  auto* exception = new ExceptionObject();
  exception->message = message;
  FillUnimplemented(&exception->api);
  InitObject(&exception->api, "cef_v8exception_t", ToUtf8(message));
  exception->api.get_message = ExceptionMessage;
  return &exception->api;
}

// The trace is valid but has 0 frames, so a caller that loops over the frames gets none and needs
// no special case.
cef_v8stack_trace_t* NewStackTrace() {
  auto* trace = new cef_v8stack_trace_t();
  FillUnimplemented(trace);
  InitObject(trace, "cef_v8stack_trace_t", "empty");
  trace->is_valid = StackTraceIsValid;
  trace->get_frame_count = StackTraceGetFrameCount;
  return trace;
}

namespace {

// -- cef_v8context_t members ------------------------------------------------

int CEF_CALLBACK ContextIsValid(cef_v8context_t* self) {
  return IsLive(&self->base, "cef_v8context_t::is_valid") &&
         Context(self).valid;
}
cef_browser_t* CEF_CALLBACK ContextGetBrowser(cef_v8context_t* self) {
  if (!IsLive(&self->base, "cef_v8context_t::get_browser")) return nullptr;
  return Share(Context(self).browser);
}
cef_frame_t* CEF_CALLBACK ContextGetFrame(cef_v8context_t* self) {
  if (!IsLive(&self->base, "cef_v8context_t::get_frame")) return nullptr;
  return Share(Context(self).frame);
}
cef_v8value_t* CEF_CALLBACK ContextGetGlobal(cef_v8context_t* self) {
  if (!IsLive(&self->base, "cef_v8context_t::get_global")) return nullptr;
  return Share(Context(self).global);
}
// A context that is no longer valid isn't pushed, so a 0 from here must not be followed by exit.
int CEF_CALLBACK ContextEnter(cef_v8context_t* self) {
  if (!ContextIsValid(self)) return 0;
  EnteredContexts().push_back(self);
  return 1;
}
// Contexts must be left in the reverse order of entering. After enter A and enter B, exit of A
// reports an error, returns 0 and leaves both entered.
int CEF_CALLBACK ContextExit(cef_v8context_t* self) {
  std::vector<cef_v8context_t*>& entered = EnteredContexts();
  if (entered.empty() || entered.back() != self) {
    PrintError("cef_v8context_t::exit of a context that is not the one "
               "entered last");
    return 0;
  }
  entered.pop_back();
  return 1;
}
int CEF_CALLBACK ContextIsSame(cef_v8context_t* self, cef_v8context_t* that) {
  // Compared before the drop, which may free that.
  const bool same = self == that;
  Drop(that);
  return same;
}

}  // namespace

cef_v8value_t* NewUndefined() { return NewValue(Kind::kUndefined, "undefined"); }
cef_v8value_t* NewNull() { return NewValue(Kind::kNull, "null"); }

cef_v8value_t* NewBool(bool value) {
  cef_v8value_t* api = NewValue(Kind::kBool, value ? "true" : "false");
  Value(api).bool_value = value;
  return api;
}

// The range decides the kind, not the caller's type: 2147483647 is an int and 2147483648 a uint.
// Anything outside both ranges would be cut to its low 32 bits.
cef_v8value_t* NewInteger(int64_t value) {
  const Kind kind = value >= INT32_MIN && value <= INT32_MAX ? Kind::kInt
                                                             : Kind::kUInt;
  cef_v8value_t* api =
      NewValue(kind, std::string(KindName(kind)) + " " + std::to_string(value));
  Value(api).bits = static_cast<uint32_t>(value);
  return api;
}

cef_v8value_t* NewDouble(double value) {
  cef_v8value_t* api = NewValue(Kind::kDouble, "double");
  Value(api).double_value = value;
  return api;
}

cef_v8value_t* NewString(const std::wstring& value) {
  cef_v8value_t* api = NewValue(Kind::kString, "string " + JsonQuote(value));
  Value(api).string_value = value;
  return api;
}

cef_v8value_t* NewObject(cef_v8context_t* context) {
  cef_v8value_t* api = NewValue(Kind::kObject, "object");
  Value(api).context = Share(context);
  return api;
}

// Fills the array with undefined values, so a length of 2 gives the keys "0" and "1". A length of
// 0 or less gives an empty array.
cef_v8value_t* NewArray(cef_v8context_t* context, int length) {
  cef_v8value_t* api = NewValue(Kind::kArray, "array");
  Value(api).context = Share(context);
  for (int i = 0; i < length; ++i)
    PutProperty(Value(api), std::to_wstring(i), NewUndefined(), 0);
  return api;
}

// The handler stays null, which is what makes Run trace the call.
cef_v8value_t* NewPageFunction(cef_v8context_t* context,
                               const std::wstring& name) {
  cef_v8value_t* api =
      NewValue(Kind::kFunction, "page function " + ToUtf8(name));
  Value(api).context = Share(context);
  Value(api).function_name = name;
  return api;
}

// The outcome isn't reported: if object can't have members or the key is read-only, value is
// dropped and nothing changes.
void SetMember(cef_v8value_t* object, const std::wstring& key,
               cef_v8value_t* value) {
  PutProperty(Value(object), key, value, V8_PROPERTY_ATTRIBUTE_NONE);
}

// Lists every property with its attributes, including the don't-enum ones that GetKeys leaves out.
std::vector<Member> Members(cef_v8value_t* object) {
  std::vector<Member> members;
  for (const Property& property : Value(object).properties) {
    members.push_back({property.key, property.attributes,
                       Value(property.value).kind == Kind::kFunction});
  }
  return members;
}

// The pointer is good only while the property keeps this value; a caller that needs it longer has
// to take a reference.
cef_v8value_t* MemberValue(cef_v8value_t* object, const std::wstring& key) {
  const Property* property = FindProperty(Value(object), key);
  return property ? property->value : nullptr;
}

CallResult CallFromPage(cef_v8value_t* function, cef_v8value_t* receiver,
                        const std::vector<cef_v8value_t*>& arguments) {
  CallResult result;
  // Run would refuse this too, but without an exception text; here the page gets one. The
  // references are dropped just as Run would have done.
  if (Value(function).kind != Kind::kFunction) {
    Drop(receiver);
    for (cef_v8value_t* argument : arguments) Drop(argument);
    result.exception = L"not a function";
    return result;
  }
  result.value = Run(function, Value(function).context, receiver, arguments);
  if (!result.value) result.exception = Value(function).exception;
  return result;
}

std::string ValueJson(cef_v8value_t* value) {
  const ValueObject& v = Value(value);
  switch (v.kind) {
    case Kind::kBool:
      return std::string("{\"bool\":") + (v.bool_value ? "true" : "false") +
             "}";
    case Kind::kInt:
      return "{\"int\":" + std::to_string(static_cast<int32_t>(v.bits)) + "}";
    case Kind::kUInt:
      // A uint is written as a double: 3000000000 becomes {"double":3000000000.0}. An int keeps
      // its own form, so 5 becomes {"int":5}.
      return "{\"double\":" + std::to_string(v.bits) + ".0}";
    case Kind::kDouble: {
      Entry entry;
      entry.type = VTYPE_DOUBLE;
      entry.double_value = v.double_value;
      return EntryJson(entry);
    }
    case Kind::kString:
      return "{\"string\":" + JsonQuote(v.string_value) + "}";
    default:
      // Kinds without a simple content are written by name only; members of objects and arrays
      // don't appear.
      return std::string("{\"") + KindName(v.kind) + "\":null}";
  }
}

cef_v8context_t* NewContext(cef_browser_t* browser, cef_frame_t* frame) {
  auto* context = new ContextObject();
  context->browser = Share(browser);
  context->frame = Share(frame);
  FillUnimplemented(&context->api);
  // The cleanup reads global, frame and browser when it runs, not now, so global can be created
  // after this call.
  InitObject(&context->api, "cef_v8context_t", "of the main frame", [context] {
    Drop(context->global);
    Drop(context->frame);
    Drop(context->browser);
  });
  context->global = NewValue(Kind::kObject, "global");
  // Stored without Share on purpose: a reference would form a cycle, and the context would never
  // be freed. The flag set next keeps the global's cleanup from dropping it.
  Value(context->global).context = &context->api;
  Value(context->global).is_global = true;
  cef_v8context_t& api = context->api;
  api.is_valid = ContextIsValid;
  api.get_browser = ContextGetBrowser;
  api.get_frame = ContextGetFrame;
  api.get_global = ContextGetGlobal;
  api.enter = ContextEnter;
  api.exit = ContextExit;
  api.is_same = ContextIsSame;
  return &api;
}

cef_v8value_t* ContextGlobal(cef_v8context_t* context) {
  return Context(context).global;
}

// Functions on the global object hold the context, and the context holds the global. Emptying the
// global breaks that cycle, so both can be freed once outside references are gone.
void InvalidateContext(cef_v8context_t* context) {
  // Set before the members are let go, so application code run by their release already sees an
  // invalid context.
  Context(context).valid = false;
  LetGoOfProperties(Value(Context(context).global));
}

}  // namespace cef_dll

// Null outside any context; otherwise the caller gets a new reference and has to release it.
CEF_EXPORT cef_v8context_t* cef_v8context_get_current_context(void) {
  const auto& entered = cef_dll::EnteredContexts();
  return entered.empty() ? nullptr : cef_dll::Share(entered.back());
}

// Entered and current context are the same here, since one stack tracks both.
CEF_EXPORT cef_v8context_t* cef_v8context_get_entered_context(void) {
  return cef_v8context_get_current_context();
}

CEF_EXPORT int cef_v8context_in_context(void) {
  return !cef_dll::EnteredContexts().empty();
}

CEF_EXPORT cef_v8value_t* cef_v8value_create_undefined(void) {
  return cef_dll::NewUndefined();
}

CEF_EXPORT cef_v8value_t* cef_v8value_create_null(void) {
  return cef_dll::NewNull();
}

CEF_EXPORT cef_v8value_t* cef_v8value_create_bool(int value) {
  return cef_dll::NewBool(value != 0);
}

CEF_EXPORT cef_v8value_t* cef_v8value_create_int(int32 value) {
  return cef_dll::NewInteger(value);
}

// Widened to 64 bits without a sign, so 4294967295 stays positive and becomes a uint, while 7
// becomes an int just as from create_int.
CEF_EXPORT cef_v8value_t* cef_v8value_create_uint(uint32 value) {
  return cef_dll::NewInteger(value);
}

CEF_EXPORT cef_v8value_t* cef_v8value_create_double(double value) {
  return cef_dll::NewDouble(value);
}

CEF_EXPORT cef_v8value_t* cef_v8value_create_string(const cef_string_t* value) {
  return cef_dll::NewString(cef_dll::ToWide(value));
}

// Objects and functions belong to the context entered, as in CEF, which
// makes them only there.
CEF_EXPORT cef_v8value_t* cef_v8value_create_object(
    cef_v8accessor_t* accessor, cef_v8interceptor_t* interceptor) {
  const auto& entered = cef_dll::EnteredContexts();
  if (accessor || interceptor) {
    cef_dll::PrintError(
        "cef_v8value_create_object: accessors and interceptors are not "
        "implemented");
    // The references came with the call, so a refusal has to give them back as well.
    cef_dll::Drop(accessor);
    cef_dll::Drop(interceptor);
    return nullptr;
  }
  if (entered.empty()) {
    cef_dll::PrintError("cef_v8value_create_object outside a context");
    return nullptr;
  }
  cef_v8value_t* object = cef_dll::NewObject(entered.back());
  cef_dll::Value(object).user_created = true;
  return object;
}

// Builds the function directly from NewValue because it needs the handler, which Run calls in
// place of writing a trace line.
CEF_EXPORT cef_v8value_t* cef_v8value_create_function(
    const cef_string_t* name, cef_v8handler_t* handler) {
  const auto& entered = cef_dll::EnteredContexts();
  // Held before the checks, so the failing path can let go of it in the same way as the value's
  // cleanup does later.
  cef_dll::HoldApp(handler, "cef_v8handler_t");
  if (entered.empty() || !handler) {
    cef_dll::PrintError("cef_v8value_create_function outside a context or "
                        "without a handler");
    cef_dll::LetGoApp(handler);
    return nullptr;
  }
  const std::wstring function_name = cef_dll::ToWide(name);
  cef_v8value_t* function = cef_dll::NewValue(
      cef_dll::Kind::kFunction, "function " + cef_dll::ToUtf8(function_name));
  cef_dll::ValueObject& value = cef_dll::Value(function);
  // The function keeps its context alive until the function is released, even if the application
  // has left the context by then.
  value.context = cef_dll::Share(entered.back());
  value.function_name = function_name;
  value.handler = handler;
  value.user_created = true;
  return function;
}
