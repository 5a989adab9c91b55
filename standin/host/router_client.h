// The host's CefClient, as a host application writes one around CEF's
// browser-side router (QueryRouter): every process message from the
// renderer is offered to the router, which answers the pages' queries, and
// the client is its own CefRequestHandler and CefLifeSpanHandler, so that
// the router hears what ends a browser's queries: a navigation of its main
// frame (OnBeforeBrowse, which it lets proceed), its close (OnBeforeClose)
// and the end of its renderer (OnRenderProcessTerminated). Header only: it
// builds on whichever CEF the host links (the wrapper and libcef.so for
// pellucid-host, the stand-in's classes for the tests that reach into the
// browser half).
//
// Called by libcef on TID_UI.
#ifndef STANDIN_HOST_ROUTER_CLIENT_H_
#define STANDIN_HOST_ROUTER_CLIENT_H_

#include "host/query_router.h"
#include "include/cef_client.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_request_handler.h"

namespace cef_standin {
namespace host {

class RouterClient : public CefClient,
                     public CefLifeSpanHandler,
                     public CefRequestHandler {
 public:
  QueryRouter& router() { return router_; }

  // CefClient:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    return source_process == PID_RENDERER &&
           router_.OnMessageFromRenderer(browser, frame, message);
  }

  // CefLifeSpanHandler:
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    router_.OnBeforeClose(browser);
  }

  // CefRequestHandler:
  // Every navigation proceeds; the router is told only then, as it asks.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool user_gesture,
                      bool is_redirect) override {
    router_.OnBeforeBrowse(browser, frame);
    return false;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 TerminationStatus status) override {
    router_.OnRenderProcessTerminated(browser);
  }

 private:
  QueryRouter router_;

  IMPLEMENT_REFCOUNTING(RouterClient);
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_ROUTER_CLIENT_H_
