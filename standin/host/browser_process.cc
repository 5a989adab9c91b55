#include "host/browser_process.h"

#include "include/cef_client.h"

namespace cef_standin {
namespace host {

// The host's CefClient: the renderer's messages go to the router.
class BrowserProcess::Client : public CefClient {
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

  IMPLEMENT_REFCOUNTING(Client);
};

BrowserProcess::BrowserProcess() : client_(new Client) {
  set_client(client_.get());
  set_dropped_message_handler(
      [router = &client_->router()](CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    const wire::ProcessMessage& head,
                                    const std::u16string& why) {
        router->OnMessageDropped(browser, frame, head, why);
      });
}

BrowserProcess::~BrowserProcess() = default;

QueryRouter& BrowserProcess::router() { return client_->router(); }

int BrowserProcess::AnswerPendingQueries(const QueryRule& rule) {
  return client_->router().AnswerPending(rule);
}

}  // namespace host
}  // namespace cef_standin
