// Reference counts across the C API, kept by the stand-in libcef.dll and
// checked when its renderer ends.
//
// Every structure the stand-in hands out (a browser, a frame, a V8 value,
// ...) is an object of this registry: one reference for its first holder
// at creation, add_ref and release as CEF's C API documents them. At its
// last release it lets go of what it holds; its memory stays until the
// process ends, so that a call on it after that, or one release too many,
// is reported rather than undefined. The structures the application hands
// to the stand-in (its V8 handlers, tasks, handlers) are counted too, for
// each reference the stand-in takes over or adds, until it releases them.
//
// The C API's rules, which both sides keep: a structure passed as an
// argument carries a reference that the callee takes over (self excepted);
// a structure returned carries one for the caller.
//
// Renderer thread only (the main thread in the stand-in).
#ifndef PELLUCID_STANDIN_CEF_DLL_OBJECTS_H_
#define PELLUCID_STANDIN_CEF_DLL_OBJECTS_H_

#include <cstring>  // before CEF's headers, whose strings use strlen
#include <functional>
#include <string>
#include <vector>

#include "include/capi/cef_base_capi.h"

namespace cef_dll {

// Makes `base`, the first member of a structure the stand-in hands out, an
// object with one reference. `type` ("cef_v8value_t") and `label` ("function
// cef_notify_is_ready") name it in reports; `on_last_release` runs when its
// count returns to 0.
void InitObject(cef_base_ref_counted_t* base, size_t size, const char* type,
                std::string label, std::function<void()> on_last_release = {});

template <typename Api>
void InitObject(Api* api, const char* type, std::string label,
                std::function<void()> on_last_release = {}) {
  InitObject(&api->base, sizeof(Api), type, std::move(label),
             std::move(on_last_release));
}

// Whether `base` is an object of the stand-in that is still referenced. A
// call on one that is not is reported, naming `call`.
bool IsLive(const cef_base_ref_counted_t* base, const char* call);

// `api` with one more reference, for handing out again.
template <typename Api>
Api* Share(Api* api) {
  if (api) api->base.add_ref(&api->base);
  return api;
}

// Releases one reference to `api`, an object of either side; null is fine.
template <typename Api>
void Drop(Api* api) {
  if (api) api->base.release(&api->base);
}

// A reference to a structure of the application that the stand-in took over
// (`type` names it in reports), and its release.
void Hold(const cef_base_ref_counted_t* base, const char* type);
void LetGo(cef_base_ref_counted_t* base);

template <typename Api>
Api* HoldApp(Api* api, const char* type) {
  if (api) Hold(&api->base, type);
  return api;
}

// A reference of the stand-in's own to a structure of the application, as
// libcef adds one where it copies a CefRefPtr to keep it (the application
// object for the process's life, a task in its queue).
template <typename Api>
Api* KeepApp(Api* api, const char* type) {
  if (api) {
    api->base.add_ref(&api->base);
    Hold(&api->base, type);
  }
  return api;
}

template <typename Api>
void LetGoApp(Api* api) {
  if (api) LetGo(&api->base);
}

// What does not balance, one line each: "<type> <label>: N references left"
// for an object still referenced, "<type> <label>: ..." for a release too
// many or a call after the last one, "<type>: N references held" for the
// application's structures not released. Empty when everything balances.
std::vector<std::string> ReferenceImbalances();

// How many objects the stand-in has made so far.
size_t ObjectCount();

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_OBJECTS_H_
