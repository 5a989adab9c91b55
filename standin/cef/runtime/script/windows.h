// Internal to the script runtime: how the windows of a renderer's frames
// reach each other, as in a browser.
//
// Every script context's global object is its frame's window. Each window
// lives in a compartment of its own, with its document's origin (origin.h)
// as the principals of its realm. Script reaches another window through
// parent, top, frames, window[i] and frameElement.contentWindow, always
// through a cross-compartment wrapper, which the engine's wrap callback
// chooses:
//   - for a window of the same origin, and for every object that is not a
//     window, the transparent wrapper: script uses the other window's
//     objects as its own;
//   - for a window of another origin, the cross-origin window wrapper: it
//     answers window, self, frames, parent, top, length and the child
//     frames' indices from the frame tree (never from the other page's own
//     properties), reads location, postMessage, close, closed, focus, blur
//     and opener as undefined (these windows have none yet), and throws a
//     SecurityError DOMException for everything else: any other read, every
//     write, definition and deletion. As in Chromium, only windows are
//     guarded: what native code hands across (a function, an object) is the
//     other context's object as it is.
//
// parent, top, frames, length and window[i] are answered from the frame
// tree when they are read, so they always give the frames' current
// documents. A window whose document was released (its frame navigated or
// was detached) has no parent, top or child frames (null, and length 0),
// as a window whose document is no longer active has none in a browser.
//
// Renderer thread only, like the engine.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_WINDOWS_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_WINDOWS_H_

#include <js/Id.h>
#include <js/Principals.h>
#include <js/RootingAPI.h>
#include <js/Value.h>
#include <js/WrapperCallbacks.h>
#include <jsapi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/cef_frame.h"
#include "runtime/script/origin.h"

namespace cef_standin {
namespace script_internal {

// The reserved slots of a window's global object: the engine's own record
// is slot 0; these two belong to the window's properties.
constexpr size_t kDOMExceptionSlot = 1;   // the constructor, once made
constexpr size_t kFrameElementsSlot = 2;  // frame id -> element, once asked

// --- What the engine provides (script_engine.cc).

// Whether `object` is the global object of a script context, live or
// released.
bool IsWindow(JSObject* object);
// The frame of `window`'s context while the context is live, else null.
CefRefPtr<CefFrame> FrameOfWindow(JSObject* window);
// The window of `frame`'s live context, or null.
JSObject* WindowOfFrame(CefRefPtr<CefFrame> frame);
// The child frames of `frame`, in the order they were created.
std::vector<CefRefPtr<CefFrame>> ChildFramesOf(CefRefPtr<CefFrame> frame);

// --- Origins as the principals of a realm (window_properties.cc).

// New principals carrying `origin`, with a reference count of 0: the realm
// made with them holds them.
JSPrincipals* NewOriginPrincipals(const Origin& origin);
// The engine's destroy-principals callback.
void DestroyOriginPrincipals(JSPrincipals* principals);
// The origin of `window`'s document, or null for an object that is not a
// window.
const Origin* OriginOfWindow(JSObject* window);
// Whether script of the current realm and `window` share an origin.
bool IsSameOriginAsCurrent(JSContext* cx, JSObject* window);

// --- The window's properties (window_properties.cc).

// Defines parent, top, frames, length, frameElement and origin on a new
// window. Runs in the window's realm.
bool DefineWindowProperties(JSContext* cx, JS::HandleObject window);
// The window class's resolve hooks: the indices of the child frames
// (window[0]) and DOMException, made when first looked up.
bool ResolveWindowProperty(JSContext* cx, JS::HandleObject window,
                           JS::HandleId id, bool* resolved);
bool MayResolveWindowProperty(const JSAtomState& names, jsid id,
                              JSObject* maybe_window);

// What a window's frame-tree properties give now, as a value of the current
// realm (another window comes wrapped for it).
enum class WindowRelation {
  kSelf,          // window, self, frames
  kParent,        // the parent's window; itself for a main frame
  kTop,           // the main frame's window
  kLength,        // the number of child frames that have a document
  kChild,         // the index-th of those, or undefined
  kFrameElement,  // the element in the parent's document, or null
  kOrigin,        // the serialized origin
};
bool GetRelative(JSContext* cx, JS::HandleObject window,
                 WindowRelation relation, uint32_t index,
                 JS::MutableHandleValue out);

// Throws, in the current realm, the SecurityError DOMException of a
// cross-origin access to `id`. Returns false.
bool ThrowSecurityError(JSContext* cx, JS::HandleId id);

// --- The wrap callback (window_wrapper.cc).

const JSWrapObjectCallbacks* WindowWrapCallbacks();

}  // namespace script_internal
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_WINDOWS_H_
