// CEF's V8 API in the stand-in libcef.dll, without a script engine: V8
// values (cef_v8value_t) over plain data, script contexts
// (cef_v8context_t) with a global object, and the current context.
//
// A value is typed as V8 types what CefV8Value wraps: an integer that fits
// 32 signed bits is an int, one that fits 32 unsigned bits a uint, both of
// which IsInt and IsUInt answer for, and every number IsDouble. Functions
// are either the application's (made by cef_v8value_create_function, run
// by calling its handler) or the page's (made by the stand-in's renderer;
// a call is recorded as "callback {...}" in the trace).
//
// Renderer thread only.
#ifndef PELLUCID_STANDIN_CEF_DLL_V8_H_
#define PELLUCID_STANDIN_CEF_DLL_V8_H_

#include <cstdint>
#include <cstring>  // before CEF's headers, whose strings use strlen
#include <string>
#include <vector>

#include "include/capi/cef_v8_capi.h"

namespace cef_dll {

// Values as a page would make them; each with one reference for the caller.
cef_v8value_t* NewUndefined();
cef_v8value_t* NewNull();
cef_v8value_t* NewBool(bool value);
// An int or a uint as V8 would type `value`, which must be an integer of
// the int or the uint range.
cef_v8value_t* NewInteger(int64_t value);
cef_v8value_t* NewDouble(double value);
cef_v8value_t* NewString(const std::wstring& value);
// A plain object or an array of `context`; set its members with
// SetMember.
cef_v8value_t* NewObject(cef_v8context_t* context);
cef_v8value_t* NewArray(cef_v8context_t* context, int length);
// A function of the page named `name`.
cef_v8value_t* NewPageFunction(cef_v8context_t* context,
                               const std::wstring& name);

// Sets member `key` of `object` to `value`, whose reference it takes.
void SetMember(cef_v8value_t* object, const std::wstring& key,
               cef_v8value_t* value);

// One own member of an object: its key, attributes and whether it is a
// function.
struct Member {
  std::wstring key;
  int attributes;
  bool is_function;
};
std::vector<Member> Members(cef_v8value_t* object);
// Member `key` of `object`, not referenced again; null when it has none.
cef_v8value_t* MemberValue(cef_v8value_t* object, const std::wstring& key);

// What a call from the page came to.
struct CallResult {
  cef_v8value_t* value = nullptr;  // one reference for the caller; null
                                   // when the call threw
  std::wstring exception;          // what it threw
};

// Calls `function` as the page calls it, in the context it belongs to,
// with `receiver` as this; takes the references of `receiver` and
// `arguments`.
CallResult CallFromPage(cef_v8value_t* function, cef_v8value_t* receiver,
                        const std::vector<cef_v8value_t*>& arguments);

// An exception whose message is `message`, and an empty stack trace, as
// CEF hands them to OnUncaughtException; one reference each.
cef_v8exception_t* NewException(const std::wstring& message);
cef_v8stack_trace_t* NewStackTrace();

// The value as the reports write it: {"int":1}, {"string":"x"},
// {"undefined":null}, {"object":null}, ...
std::string ValueJson(cef_v8value_t* value);

// A new context of `frame` in `browser` (both referenced by the context),
// with an empty global object; one reference for the caller.
cef_v8context_t* NewContext(cef_browser_t* browser, cef_frame_t* frame);
// The global object of `context`, not referenced again.
cef_v8value_t* ContextGlobal(cef_v8context_t* context);
// After OnContextReleased: the context is no longer valid, and its global
// object lets go of its members, as V8 collects what the page left.
void InvalidateContext(cef_v8context_t* context);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_V8_H_
