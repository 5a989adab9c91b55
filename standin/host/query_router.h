// The browser side of the message router, as the host application runs it:
// CEF's own CefMessageRouterBrowserSide (built from the distribution) with
// one handler that answers queries from the scenario's rules.
//
// Pages call cefQuery; the renderer side of CEF's router sends
// "cefQueryMsg" [context id, request id, request, persistent] and
// "cefQueryCancelMsg" [context id, request id]. The host's client offers
// every message the renderer sent to OnMessageFromRenderer, which hands it
// to CEF's router; the router calls the handler, whose answers go through
// the router's Callback. CEF's router sends them from tasks on the UI thread
// (TID_UI), through the frame the query came from, as "cefQueryMsg"
// messages built by CEF (replies longer than the router's threshold are
// shared-memory messages): they leave when libcef runs the UI thread's
// tasks.
//
// The handler takes every query. The first rule that matches answers it: a
// persistent query gets all the rule's answers and stays open for later
// answer steps (a failure ends it); any other query gets the first answer
// only. A query that no rule matches fails with kNoHandlerCode and
// kNoHandlerMessage. A rule without answers holds the query until an
// answer step answers it, the page cancels it or its context goes
// (OnQueryCanceled). A rule that cannot tell whether it matches (a regex
// that runs too long) stops the router: see rule_failure().
//
// One object per sub-process, on the host's thread (CEF's TID_UI).
#ifndef STANDIN_HOST_QUERY_ROUTER_H_
#define STANDIN_HOST_QUERY_ROUTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/query_rule.h"
#include "include/cef_process_message.h"
#include "include/wrapper/cef_message_router.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace host {

inline constexpr int32_t kNoHandlerCode = -1;
inline constexpr char16_t kNoHandlerMessage[] = u"no handler for this request";
// The failure of a query that never reached the browser process: the
// renderer could not send it (OnMessageDropped). Its message says why.
inline constexpr int32_t kNotDeliveredCode = -2;

class QueryRouter {
 public:
  QueryRouter();
  ~QueryRouter();
  QueryRouter(const QueryRouter&) = delete;
  QueryRouter& operator=(const QueryRouter&) = delete;

  // Cancels the open queries and lets go of CEF's router, which takes no
  // message from then on. Call on TID_UI while it is CEF's thread: CEF's
  // router cancels at once only there (elsewhere it posts the work, which
  // would never run, and keeps the queries' browsers and frames).
  // The destructor closes a router that is still open.
  void Close();

  // Rules are tried in the order they were added; the first match answers.
  void AddRule(QueryRule rule);
  // How long one rule may take to match one request (default 60 s).
  void set_match_timeout_ms(int timeout_ms) { match_timeout_ms_ = timeout_ms; }

  // A rule that could not tell whether it matches a request: the fault of
  // the rule, not of the page that sent the request.
  struct RuleFailure {
    std::string rule;  // QueryRule::Describe()
    std::u16string request;
    int browser_id = 0;
    int64_t frame_id = 0;
    std::string problem;
  };
  // The first such failure. From then on the router answers nothing: the
  // queries that arrive stay open, and AnswerPending answers none.
  const std::optional<RuleFailure>& rule_failure() const {
    return rule_failure_;
  }

  // Offers a message that the renderer sent through `frame` to CEF's
  // router. Returns whether it was one of the router's.
  bool OnMessageFromRenderer(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefProcessMessage> message);
  // What ends a browser's queries, handed to CEF's router as its usage
  // notes ask (each cancels the queries it ends, OnQueryCanceled): the
  // browser closes; its renderer ended unexpectedly; a frame is about to
  // navigate, which a host tells only of a navigation it lets proceed (the
  // router cancels the browser's queries when the frame is its main one).
  // Nothing once the router is closed. On TID_UI.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser);
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser);
  void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

  // The names of the router's messages: its query and cancel messages. No
  // other message is the router's.
  std::vector<std::u16string> MessageNames() const {
    return {query_message_name_, cancel_message_name_};
  }
  // A message that the renderer could not send through `frame` (too large
  // for the channel): `head` is its name and the head of its
  // arguments, their text left out (wire::DroppedMessageHead); `why`
  // says why it was dropped. A query among them (the query message, with
  // its context and request ids) is failed with kNotDeliveredCode and
  // `why`: CEF's router takes it in with an empty request and its handler
  // fails it at once, so that the router's own failure reply reaches the
  // page's onFailure. Returns whether it was a query.
  bool OnMessageDropped(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        const wire::ProcessMessage& head,
                        const std::u16string& why);

  // Answers every open query that `rule` matches with the rule's answers,
  // as if the rule had answered it on arrival. Returns how many it answered
  // (none after a rule failure, this one's included).
  int AnswerPending(const QueryRule& rule);

  // The queries that are open: held, or persistent and not ended.
  size_t pending_count() const;

 private:
  class RulesHandler;

  // The name of the router's query message ("cefQueryMsg").
  std::u16string query_message_name_;
  std::u16string cancel_message_name_;  // "cefQueryCancelMsg"
  std::vector<QueryRule> rules_;
  int match_timeout_ms_ = 60000;
  std::optional<RuleFailure> rule_failure_;
  std::unique_ptr<RulesHandler> handler_;
  CefRefPtr<CefMessageRouterBrowserSide> router_;
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_QUERY_ROUTER_H_
