#ifndef PELLUCID_RENDERER_RENDERER_DELEGATE_H_
#define PELLUCID_RENDERER_RENDERER_DELEGATE_H_

#include <set>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_load_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace pellucid {

// A part of the renderer process's work. RendererApp offers every renderer
// event to each of its delegates. Each operation's default does nothing,
// returns an empty reference or returns false. Any reference argument may be
// empty where CEF delivered it empty.
//
// Concrete delegates implement the reference counting. Every operation is
// called on the renderer thread (TID_RENDERER).
class RendererDelegate : public virtual CefBaseRefCounted {
 public:
  virtual void OnWebKitInitialized();
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefDictionaryValue> extra_info);
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser);
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler();
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context);
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context);
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefV8Exception> exception,
                                   CefRefPtr<CefV8StackTrace> stack_trace);
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefDOMNode> node);
  // Returns true when the delegate handled `message`; no later delegate sees
  // it then.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message);

 protected:
  ~RendererDelegate() override;
};

// The delegates of a renderer process, ordered by object address.
using RendererDelegateSet = std::set<CefRefPtr<RendererDelegate>>;

}  // namespace pellucid

#endif  // PELLUCID_RENDERER_RENDERER_DELEGATE_H_
