/*
 * Builds the rules that decide which requests get which answers, and matches requests against
 * them. A factory fixes the kind of a rule and its text or compiled regex; Test then compares by
 * kind and reports yes, no or undecided. Describe names the rule in messages.
 */
#include "host/query_rule.h"

#include <utility>

#include "host/text.h"

namespace cef_standin {
namespace host {

QueryAnswer QueryAnswer::Success(std::u16string response) {
  QueryAnswer answer;
  answer.success = true;
  answer.response = std::move(response);
  return answer;
}

QueryAnswer QueryAnswer::Failure(int32_t code, std::u16string message) {
  QueryAnswer answer;
  answer.success = false;
  answer.error_code = code;
  answer.error_message = std::move(message);
  return answer;
}

QueryRule QueryRule::Exact(std::u16string request,
                           std::vector<QueryAnswer> answers) {
  QueryRule rule;
  rule.kind_ = Kind::kExact;
  rule.text_ = std::move(request);
  rule.answers_ = std::move(answers);
  return rule;
}

// Differs from an exact rule in its kind alone, so it is built as one and changed.
QueryRule QueryRule::Prefix(std::u16string prefix,
                            std::vector<QueryAnswer> answers) {
  QueryRule rule = Exact(std::move(prefix), std::move(answers));
  rule.kind_ = Kind::kPrefix;
  return rule;
}

bool QueryRule::Regex(std::u16string pattern, const std::string& flags,
                      std::vector<QueryAnswer> answers, QueryRule* rule,
                      std::string* error) {
  // Compiled into a local first, so that a bad pattern leaves `*rule` as it was.
  EcmaRegex regex;
  if (!EcmaRegex::Compile(std::move(pattern), flags, &regex, error)) {
    return false;
  }
  *rule = QueryRule();
  rule->kind_ = Kind::kRegex;
  rule->regex_ = std::move(regex);
  rule->answers_ = std::move(answers);
  return true;
}

QueryRule::Match QueryRule::Test(const std::u16string& request, int timeout_ms,
                                 std::string* problem) const {
  switch (kind_) {
    case Kind::kExact:
      return request == text_ ? Match::kYes : Match::kNo;
    case Kind::kPrefix:
      // compare() cuts the length to the request's, so "use" does not match the prefix "user:" and
      // reads nothing past its end. An empty prefix matches every request.
      return request.compare(0, text_.size(), text_) == 0 ? Match::kYes
                                                          : Match::kNo;
    case Kind::kRegex:
      break;
  }
  // Timeouts and engine failures must not be reported as kNo, or the caller would go on to the
  // next rule.
  const EcmaRegex::Outcome outcome = regex_.Test(request, timeout_ms);
  switch (outcome.result) {
    case EcmaRegex::Result::kMatch:
      return Match::kYes;
    case EcmaRegex::Result::kNoMatch:
      return Match::kNo;
    case EcmaRegex::Result::kTimedOut:
      *problem =
          "the match ran longer than " + std::to_string(timeout_ms) + " ms";
      return Match::kUndecided;
    case EcmaRegex::Result::kFailed:
      *problem = "the regex engine gave up: " + outcome.problem;
      return Match::kUndecided;
  }
  return Match::kUndecided;
}

std::string QueryRule::Describe() const {
  switch (kind_) {
    case Kind::kExact:
      return name_ + " (request " + TerminalQuotedShort(text_) + ")";
    case Kind::kPrefix:
      return name_ + " (prefix " + TerminalQuotedShort(text_) + ")";
    case Kind::kRegex:
      // The flags are added when there are some, as in: rule 2 (regex "^a+$", flags "i").
      return name_ + " (regex " + TerminalQuotedShort(regex_.pattern()) +
             (regex_.flags().empty() ? ""
                                     : ", flags \"" + regex_.flags() + "\"") +
             ")";
  }
  return name_;
}

}  // namespace host
}  // namespace cef_standin
