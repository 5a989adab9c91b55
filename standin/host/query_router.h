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
// kNoHandlerMessage.
#ifndef STANDIN_HOST_QUERY_ROUTER_H_
#define STANDIN_HOST_QUERY_ROUTER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "wire/wire_format.h"

namespace cef_standin {
namespace browser {

inline constexpr int32_t kNoHandlerCode = -1;
inline constexpr char16_t kNoHandlerMessage[] = u"no handler for this request";
// Requests longer than this are never matched against a regular
// expression: the standard library's matcher recurses once per character.
inline constexpr size_t kMaxRegexSubjectLength = 16384;

struct QueryAnswer {
  static QueryAnswer Success(std::u16string response);
  static QueryAnswer Failure(int32_t code, std::u16string message);

  bool success = true;
  std::u16string response;  // success
  int32_t error_code = 0;   // failure
  std::u16string error_message;
};

// Which requests a rule takes, and its answers. A persistent query gets all
// the answers in order (a failure ends it, and nothing after it is sent);
// any other query gets the first only. With no answers the query stays
// open until the page cancels it or AnswerPending answers it.
class QueryRule {
 public:
  static QueryRule Exact(std::u16string request,
                         std::vector<QueryAnswer> answers);
  static QueryRule Prefix(std::u16string prefix,
                          std::vector<QueryAnswer> answers);
  // ECMAScript syntax, searched for anywhere in the request's UTF-8 form
  // (as RegExp.prototype.test does). False with `error` set when `pattern`
  // does not compile.
  static bool Regex(const std::string& pattern,
                    std::vector<QueryAnswer> answers, QueryRule* rule,
                    std::string* error);

  bool Matches(const std::u16string& request) const;
  const std::vector<QueryAnswer>& answers() const { return answers_; }

 private:
  enum class Kind { kExact, kPrefix, kRegex };
  Kind kind_ = Kind::kExact;
  std::u16string text_;
  std::shared_ptr<const std::regex> regex_;
  std::vector<QueryAnswer> answers_;
};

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

  // Offers a message that the renderer sent through the given frame.
  // Returns false when it is not one of the router's. Otherwise the answers
  // to send are appended to `out`; a router message whose layout is wrong
  // is dropped with `problem` saying why.
  bool OnMessageFromRenderer(int browser_id, int64_t frame_id,
                             const channel::ProcessMessage& message,
                             std::vector<RouterMessage>* out,
                             std::string* problem);

  // Answers every open query that `rule` matches with the rule's answers,
  // as if the rule had answered it on arrival. Returns how many it answered.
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

  // Sends `answers` to the query; returns whether the query is still open.
  bool Answer(const Key& key, const Pending& query,
              const std::vector<QueryAnswer>& answers,
              std::vector<RouterMessage>* out);

  std::u16string query_message_name_;
  std::u16string cancel_message_name_;
  std::vector<QueryRule> rules_;
  std::map<Key, Pending> pending_;
};

}  // namespace browser
}  // namespace cef_standin

#endif  // STANDIN_HOST_QUERY_ROUTER_H_
