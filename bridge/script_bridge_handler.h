#ifndef PELLUCID_BRIDGE_SCRIPT_BRIDGE_HANDLER_H_
#define PELLUCID_BRIDGE_SCRIPT_BRIDGE_HANDLER_H_

#include <cstddef>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"

namespace pellucid {

// The script functions of the bridge, in the order they are installed.
inline constexpr char kNotifyIsReadyFunction[] = "cef_notify_is_ready";
inline constexpr char kNotifyOnPropertyChangeFunction[] =
    "cef_notify_on_property_change";
inline constexpr char kExecuteCommandFunction[] = "cef_execute_command";
inline constexpr char kApplyAutoSizeFunction[] = "cef_apply_auto_size";
inline constexpr char kPrepareRendererFunction[] = "cef_prepare_renderer";
inline constexpr char kCheckBrowserMemoryFunction[] =
    "cef_check_browser_memory";
inline constexpr const char* kBridgeFunctionNames[] = {
    kNotifyIsReadyFunction,   kNotifyOnPropertyChangeFunction,
    kExecuteCommandFunction,  kApplyAutoSizeFunction,
    kPrepareRendererFunction, kCheckBrowserMemoryFunction,
};
inline constexpr size_t kBridgeFunctionCount =
    sizeof(kBridgeFunctionNames) / sizeof(kBridgeFunctionNames[0]);

// The script bridge: the one V8 handler behind the six bridge functions of
// every script context of a renderer process. A call of a bridge function
// becomes one process message to the browser process, sent through the
// frame of the calling context (the context the function belongs to), and
// evaluates to undefined. A call sends nothing and throws an Error that
// names the function when its arguments can't be read, and when that
// context is no longer valid or has no frame: a page may keep a function of
// another frame's document and call it after that document is gone, and
// such a call speaks for no frame.
//
// RendererApp owns one handler for the process; every installed function
// holds a reference to it too. The handler holds the browser, frame and
// context of the latest registration until that context is released; they
// carry no message. Used on the renderer thread only; references may be
// taken and released on any thread.
class ScriptBridgeHandler : public CefV8Handler {
 public:
  ScriptBridgeHandler();
  ScriptBridgeHandler(const ScriptBridgeHandler&) = delete;
  ScriptBridgeHandler& operator=(const ScriptBridgeHandler&) = delete;

  // Stores the three objects (replacing those of the previous registration)
  // and installs the bridge functions on the context's global object as
  // ordinary properties that page script may overwrite or delete.
  void RegisterBridgeFunctions(CefRefPtr<CefBrowser> browser,
                               CefRefPtr<CefFrame> frame,
                               CefRefPtr<CefV8Context> context);

  // Lets go of the stored browser, frame and context when `context` is the
  // stored one: CEF's OnContextReleased asks that no reference to a context
  // be kept after it.
  void ForgetContext(CefRefPtr<CefV8Context> context);

  // CefV8Handler:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  CefBrowser* stored_browser_for_testing() const { return browser_.get(); }
  CefFrame* stored_frame_for_testing() const { return frame_.get(); }
  CefV8Context* stored_context_for_testing() const { return context_.get(); }

 private:
  ~ScriptBridgeHandler() override;

  // Message names and member keys, converted from UTF-8 once for the
  // handler's life rather than on every call.
  struct Texts {
    Texts();
    const CefString notify_is_ready;
    const CefString notify_on_property_change;
    const CefString execute_command;
    const CefString apply_auto_size;
    const CefString prepare_renderer;
    const CefString virtual_memory_check;
    const CefString prop_name_key;
    const CefString value_key;
  };

  const Texts texts_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefV8Context> context_;

  IMPLEMENT_REFCOUNTING(ScriptBridgeHandler);
};

}  // namespace pellucid

#endif  // PELLUCID_BRIDGE_SCRIPT_BRIDGE_HANDLER_H_
