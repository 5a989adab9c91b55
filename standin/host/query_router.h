// The browser side of the message router, as the host application runs it:
// it reads the queries that pages send with cefQuery, answers them from
// rules, keeps the queries that are still open (persistent ones, and those
// that no rule answered yet) and forgets them when the page cancels them or
// its context goes away.
//
// The router's messages: a query arrives as "cefQueryMsg" [context id,
// request id, request, persistent]; a cancellation as "cefQueryCancelMsg"
// [context id, request id], request id 0 meaning every query of that
// context. Answers go back as "cefQueryMsg" [context id, request id, true,
// response] or [context id, request id, false, error code, error message],
// through the frame that the query came from.
//
// A query that no rule matches fails at once with kNoHandlerCode and
// kNoHandlerMessage. A rule that cannot tell whether it matches (a regex
// that runs too long) stops the router: see rule_failure().
#ifndef STANDIN_HOST_QUERY_ROUTER_H_
#define STANDIN_HOST_QUERY_ROUTER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/query_rule.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace browser {

inline constexpr int32_t kNoHandlerCode = -1;
inline constexpr char16_t kNoHandlerMessage[] = u"no handler for this request";

// A message for the renderer process: through frame `frame_id` of browser
// `browser_id`.
struct RouterMessage {
  int browser_id = 0;
  int64_t frame_id = 0;
  channel::ProcessMessage message;
};

class QueryRouter {
 public:
  // The script function names, as the renderer side is configured.
  explicit QueryRouter(std::u16string query_function = u"cefQuery",
                       std::u16string cancel_function = u"cefQueryCancel");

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

  // Offers a message that the renderer sent through the given frame.
  // Returns false when it is not one of the router's. Otherwise the answers
  // to send are appended to `out`; a router message whose layout is wrong
  // is dropped with `problem` saying why.
  bool OnMessageFromRenderer(int browser_id, int64_t frame_id,
                             const channel::ProcessMessage& message,
                             std::vector<RouterMessage>* out,
                             std::string* problem);

  // Answers every open query that `rule` matches with the rule's answers,
  // as if the rule had answered it on arrival. Returns how many it answered
  // (none after a rule failure, this one's included).
  int AnswerPending(const QueryRule& rule, std::vector<RouterMessage>* out);

  size_t pending_count() const { return pending_.size(); }

 private:
  struct Pending {
    int browser_id = 0;
    int64_t frame_id = 0;
    std::u16string request;
    bool persistent = false;
  };
  using Key = std::pair<int32_t, int32_t>;  // context id, request id

  // Whether `rule` takes `query`; an undecided match is recorded as the
  // rule failure and counts as no match.
  bool Takes(const QueryRule& rule, const Pending& query);
  // Sends `answers` to the query; returns whether the query is still open.
  bool Answer(const Key& key, const Pending& query,
              const std::vector<QueryAnswer>& answers,
              std::vector<RouterMessage>* out);

  std::u16string query_message_name_;
  std::u16string cancel_message_name_;
  std::vector<QueryRule> rules_;
  std::map<Key, Pending> pending_;
  int match_timeout_ms_ = 60000;
  std::optional<RuleFailure> rule_failure_;
};

}  // namespace browser
}  // namespace cef_standin

#endif  // STANDIN_HOST_QUERY_ROUTER_H_
