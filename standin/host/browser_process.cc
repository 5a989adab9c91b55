/*
 * Connects the sub-process host to the message router that the client owns: the constructor
 * registers the client with the router's message names, and a handler that reports dropped
 * messages to the router.
 */
#include "host/browser_process.h"

namespace cef_standin {
namespace host {

BrowserProcess::BrowserProcess() : client_(new RouterClient) {
  set_client(client_.get(), client_->router().MessageNames());
  // The handler keeps a plain pointer to the router, so it may run only while the client is alive.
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
