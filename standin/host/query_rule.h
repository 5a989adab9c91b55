// How the host answers the queries that pages send with cefQuery: a rule
// says which requests it takes and what it answers. Matching is all a rule
// does; which queries are open and where answers go is the router's.
#ifndef STANDIN_HOST_QUERY_RULE_H_
#define STANDIN_HOST_QUERY_RULE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/ecma_regex.h"

namespace cef_standin {
namespace host {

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
// open until the page cancels it or a later answer is given.
class QueryRule {
 public:
  static QueryRule Exact(std::u16string request,
                         std::vector<QueryAnswer> answers);
  static QueryRule Prefix(std::u16string prefix,
                          std::vector<QueryAnswer> answers);
  // A JavaScript regular expression, found in the request as
  // `new RegExp(pattern, flags).test(request)` finds it. False with `error`
  // set where that constructor would throw.
  static bool Regex(std::u16string pattern, const std::string& flags,
                    std::vector<QueryAnswer> answers, QueryRule* rule,
                    std::string* error);

  enum class Match { kYes, kNo, kUndecided };
  // Whether the rule takes `request`. A regex that runs longer than
  // `timeout_ms` or that the engine gives up on is undecided, with
  // `problem` saying why.
  Match Test(const std::u16string& request, int timeout_ms,
             std::string* problem) const;

  const std::vector<QueryAnswer>& answers() const { return answers_; }

  // How messages name the rule: "rule 3 (regex "^a+$")".
  void set_name(std::string name) { name_ = std::move(name); }
  std::string Describe() const;

 private:
  enum class Kind { kExact, kPrefix, kRegex };
  Kind kind_ = Kind::kExact;
  std::u16string text_;  // exact and prefix
  EcmaRegex regex_;
  std::string name_ = "a rule";
  std::vector<QueryAnswer> answers_;
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_QUERY_RULE_H_
