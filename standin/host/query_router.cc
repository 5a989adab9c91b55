/*
 * Answers the pages' queries by trying a list of rules in order, with CEF's browser-side message
 * router doing the protocol work. A renderer message goes through OnMessageFromRenderer into CEF's
 * router, which calls the handler's OnQuery; the query is answered there or kept open for a later
 * AnswerPending. A match that can't be decided is stored as the rule failure, and from then on no
 * rule takes a query. A query message that was dropped on the way is replayed without its text, so
 * that its page gets a failure through the same path.
 */
#include "host/query_router.h"

#include <utility>


namespace cef_standin {
namespace host {

// The one handler of the router: the scenario's rules.
class QueryRouter::RulesHandler : public CefMessageRouterBrowserSide::Handler {
 public:
  explicit RulesHandler(QueryRouter* router) : router_(router) {}

  bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
               int64 query_id, const CefString& request, bool persistent,
               CefRefPtr<Callback> callback) override {
    if (undelivered_) {
      // A query the renderer could not send: failed, whatever the rules.
      callback->Failure(kNotDeliveredCode, CefString(*undelivered_));
      return true;
    }
    Open query{browser->GetIdentifier(), frame->GetIdentifier(),
               request.ToString16(), persistent, callback};
    const QueryRule* taker = nullptr;
    // The first rule that takes the query wins, so the order of the AddRule calls matters.
    for (const QueryRule& rule : router_->rules_) {
      if (Takes(rule, query)) {
        taker = &rule;
        break;
      }
    }
    // This has to come before the answer below: an undecided match leaves taker null, and the
    // query would otherwise be failed as if no rule existed for it.
    if (router_->rule_failure_) {
      // Undecided: the run is over, and the query is left as it is.
      open_.emplace(query_id, std::move(query));
      return true;
    }
    static const std::vector<QueryAnswer>* const no_handler =
        new std::vector<QueryAnswer>{
            QueryAnswer::Failure(kNoHandlerCode, kNoHandlerMessage)};
    // A rule without answers takes the query and leaves it open, which is how a one-time query
    // comes to wait for AnswerPending.
    if (Answer(query, taker ? taker->answers() : *no_handler)) {
      open_.emplace(query_id, std::move(query));
    }
    return true;
  }

  void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       int64 query_id) override {
    open_.erase(query_id);
  }

  // Goes through the open queries in order of their ids and returns how many got an answer.
  // One-time queries are removed once answered, while persistent ones stay for further answers
  // unless they were failed. A rule without answers changes nothing, and an undecided match ends
  // the walk with the count so far.
  int AnswerPending(const QueryRule& rule) {
    int answered = 0;
    for (auto it = open_.begin(); it != open_.end();) {
      if (rule.answers().empty() || !Takes(rule, it->second)) {
        if (router_->rule_failure_) return answered;
        ++it;
        continue;
      }
      ++answered;
      it = Answer(it->second, rule.answers()) ? std::next(it) : open_.erase(it);
    }
    return answered;
  }

  size_t open_count() const { return open_.size(); }

  // While set, every query is failed at once with kNotDeliveredCode and
  // this message.
  void set_undelivered(const std::u16string* why) { undelivered_ = why; }

 private:
  struct Open {
    int browser_id = 0;
    int64_t frame_id = 0;
    std::u16string request;
    bool persistent = false;
    CefRefPtr<Callback> callback;
  };

  // Whether `rule` takes `query`; an undecided match is recorded as the
  // rule failure and counts as no match.
  bool Takes(const QueryRule& rule, const Open& query) {
    // Once a failure is recorded no more rules are tested, so the first failure is the one that
    // stays.
    if (router_->rule_failure_) return false;
    std::string problem;
    switch (rule.Test(query.request, router_->match_timeout_ms_, &problem)) {
      case QueryRule::Match::kYes:
        return true;
      case QueryRule::Match::kNo:
        return false;
      case QueryRule::Match::kUndecided:
        break;
    }
    router_->rule_failure_ =
        RuleFailure{rule.Describe(), query.request, query.browser_id,
                    query.frame_id, problem};
    return false;
  }

  // Gives `answers` to the query; returns whether it is still open.
  static bool Answer(const Open& query,
                     const std::vector<QueryAnswer>& answers) {
    // A failure closes any query, and a success closes a one-time query. Given the answers A, B
    // and a failure, a persistent query receives all three and is closed, while a one-time query
    // receives only A.
    for (const QueryAnswer& answer : answers) {
      if (!answer.success) {
        query.callback->Failure(answer.error_code,
                                CefString(answer.error_message));
        return false;
      }
      query.callback->Success(CefString(answer.response));
      if (!query.persistent) return false;
    }
    // Still open: a persistent query, or one that no answer was given yet.
    return true;
  }

  QueryRouter* const router_;
  std::map<int64, Open> open_;
  const std::u16string* undelivered_ = nullptr;
};

QueryRouter::QueryRouter() : handler_(new RulesHandler(this)) {
  // The router's defaults are the names the renderer side uses.
  const CefMessageRouterConfig config;
  // With CEF's default function names these become "cefQueryMsg" and "cefQueryCancelMsg".
  // OnMessageDropped relies on the first to recognize a query.
  query_message_name_ = config.js_query_function.ToString16() + u"Msg";
  cancel_message_name_ = config.js_cancel_function.ToString16() + u"Msg";
  router_ = CefMessageRouterBrowserSide::Create(config);
  router_->AddHandler(handler_.get(), /*first=*/false);
}

QueryRouter::~QueryRouter() { Close(); }

void QueryRouter::Close() {
  // Makes a second call harmless, such as the destructor's after an explicit Close. With router_
  // null, the forwarding methods below do nothing.
  if (!router_) return;
  // Cancels what is still open, telling no one.
  router_->RemoveHandler(handler_.get());
  router_ = nullptr;
}

void QueryRouter::AddRule(QueryRule rule) { rules_.push_back(std::move(rule)); }

bool QueryRouter::OnMessageFromRenderer(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefProcessMessage> message) {
  if (!router_ || !browser || !frame || !message) return false;
  return router_->OnProcessMessageReceived(browser, frame, PID_RENDERER,
                                           message);
}

void QueryRouter::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (router_ && browser) router_->OnBeforeClose(browser);
}

void QueryRouter::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) {
  if (router_ && browser) router_->OnRenderProcessTerminated(browser);
}

void QueryRouter::OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame) {
  if (router_ && browser && frame) router_->OnBeforeBrowse(browser, frame);
}

bool QueryRouter::OnMessageDropped(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   const wire::ProcessMessage& head,
                                   const std::u16string& why) {
  // The query message: context id, request id, request, persistent.
  const wire::ListValue& arguments = head.arguments;
  // Both ids are needed to tell the page which query failed, so a message without them, or one of
  // another name, is reported as not taken.
  if (head.name != query_message_name_ || arguments.size() < 2 ||
      arguments[0].type != wire::Value::Type::kInt ||
      arguments[1].type != wire::Value::Type::kInt) {
    return false;
  }
  const bool persistent = arguments.size() > 3 &&
                          arguments[3].type == wire::Value::Type::kBool &&
                          arguments[3].bool_value;
  CefRefPtr<CefProcessMessage> query =
      CefProcessMessage::Create(CefString(query_message_name_));
  CefRefPtr<CefListValue> list = query->GetArgumentList();
  list->SetInt(0, arguments[0].int_value);
  list->SetInt(1, arguments[1].int_value);
  // The text can stay empty because OnQuery fails the query before it reads the request.
  list->SetString(2, CefString());
  list->SetBool(3, persistent);
  // The pointer refers to the caller's string and is set only around this one call. Left in place,
  // it would fail every later query and could outlive the string.
  handler_->set_undelivered(&why);
  const bool taken = OnMessageFromRenderer(browser, frame, query);
  handler_->set_undelivered(nullptr);
  return taken;
}

int QueryRouter::AnswerPending(const QueryRule& rule) {
  return handler_->AnswerPending(rule);
}

size_t QueryRouter::pending_count() const { return handler_->open_count(); }

}  // namespace host
}  // namespace cef_standin
