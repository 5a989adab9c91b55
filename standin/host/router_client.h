// The host's CefClient: every process message from the renderer is offered
// to CEF's browser-side router (QueryRouter), which answers the pages'
// queries. Header only: it builds on whichever CEF the host links (the
// wrapper and libcef.so for pellucid-host, the stand-in's classes for the
// tests that reach into the browser half).
#ifndef STANDIN_HOST_ROUTER_CLIENT_H_
#define STANDIN_HOST_ROUTER_CLIENT_H_

#include "host/query_router.h"
#include "include/cef_client.h"

namespace cef_standin {
namespace host {

class RouterClient : public CefClient {
 public:
  QueryRouter& router() { return router_; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    return source_process == PID_RENDERER &&
           router_.OnMessageFromRenderer(browser, frame, message);
  }

 private:
  QueryRouter router_;

  IMPLEMENT_REFCOUNTING(RouterClient);
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_ROUTER_CLIENT_H_
