// The renderer side of the message router: puts a query and a cancel function
// on the window object of every script context, sends queries to the browser
// process and delivers its answers to the page's callbacks.
#ifndef CEF_INCLUDE_WRAPPER_CEF_MESSAGE_ROUTER_H_
#define CEF_INCLUDE_WRAPPER_CEF_MESSAGE_ROUTER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

struct CefMessageRouterConfig {
  CefMessageRouterConfig();

  // Names of the window functions; "cefQuery" and "cefQueryCancel" unless
  // changed.
  CefString js_query_function;
  CefString js_cancel_function;
  // Requests and responses larger than this many bytes may travel in shared
  // memory; 16384 unless changed.
  size_t message_size_threshold;
};

// Create one per renderer process on the renderer thread; every operation is
// called on that thread.
class CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
 public:
  // Returns null when either function name is empty.
  static CefRefPtr<CefMessageRouterRendererSide> Create(
      const CefMessageRouterConfig& config);

  // Queries pending for `browser`, and only those of `context` when it is
  // not null.
  virtual int GetPendingCount(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefV8Context> context) = 0;
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) = 0;
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) = 0;
  // Returns true when `message` is one of the router's own.
  virtual bool OnProcessMessageReceived(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefProcessId source_process,
      CefRefPtr<CefProcessMessage> message) = 0;
};

#endif  // CEF_INCLUDE_WRAPPER_CEF_MESSAGE_ROUTER_H_
