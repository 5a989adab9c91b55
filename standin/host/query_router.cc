#include "host/query_router.h"

#include "host/text.h"

namespace cef_standin {
namespace browser {

namespace {

using channel::ProcessMessage;
using channel::Value;

bool IsInt(const channel::ListValue& args, size_t index) {
  return index < args.size() && args[index].type == Value::Type::kInt;
}

}  // namespace

QueryRouter::QueryRouter(std::u16string query_function,
                         std::u16string cancel_function)
    : query_message_name_(query_function + u"Msg"),
      cancel_message_name_(cancel_function + u"Msg") {}

void QueryRouter::AddRule(QueryRule rule) { rules_.push_back(std::move(rule)); }

bool QueryRouter::OnMessageFromRenderer(int browser_id, int64_t frame_id,
                                        const ProcessMessage& message,
                                        std::vector<RouterMessage>* out,
                                        std::string* problem) {
  const channel::ListValue& args = message.arguments;
  if (message.name == query_message_name_) {
    if (args.size() != 4 || !IsInt(args, 0) || !IsInt(args, 1) ||
        args[2].type != Value::Type::kString ||
        args[3].type != Value::Type::kBool) {
      *problem = ToUtf8(message.name) +
                 " without [context id, request id, request, persistent]";
      return true;
    }
    const Key key(args[0].int_value, args[1].int_value);
    if (pending_.count(key)) {
      *problem = ToUtf8(message.name) + " for a request id still open";
      return true;
    }
    Pending query{browser_id, frame_id, args[2].string_value,
                  args[3].bool_value};
    const QueryRule* taker = nullptr;
    for (const QueryRule& rule : rules_) {
      if (Takes(rule, query)) {
        taker = &rule;
        break;
      }
    }
    if (rule_failure_) {
      // Undecided: the run is over, and the query is left as it is.
      pending_.emplace(key, std::move(query));
      return true;
    }
    static const std::vector<QueryAnswer>* const no_handler =
        new std::vector<QueryAnswer>{
            QueryAnswer::Failure(kNoHandlerCode, kNoHandlerMessage)};
    if (Answer(key, query, taker ? taker->answers() : *no_handler, out)) {
      pending_.emplace(key, std::move(query));
    }
    return true;
  }
  if (message.name == cancel_message_name_) {
    if (args.size() != 2 || !IsInt(args, 0) || !IsInt(args, 1)) {
      *problem = ToUtf8(message.name) + " without [context id, request id]";
      return true;
    }
    const int32_t context_id = args[0].int_value;
    const int32_t request_id = args[1].int_value;
    if (request_id != 0) {
      pending_.erase(Key(context_id, request_id));
      return true;
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
      it = it->first.first == context_id ? pending_.erase(it) : std::next(it);
    }
    return true;
  }
  return false;
}

int QueryRouter::AnswerPending(const QueryRule& rule,
                               std::vector<RouterMessage>* out) {
  int answered = 0;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (rule.answers().empty() || !Takes(rule, it->second)) {
      if (rule_failure_) return answered;
      ++it;
      continue;
    }
    ++answered;
    it = Answer(it->first, it->second, rule.answers(), out)
             ? std::next(it)
             : pending_.erase(it);
  }
  return answered;
}

bool QueryRouter::Takes(const QueryRule& rule, const Pending& query) {
  if (rule_failure_) return false;
  std::string problem;
  switch (rule.Test(query.request, match_timeout_ms_, &problem)) {
    case QueryRule::Match::kYes:
      return true;
    case QueryRule::Match::kNo:
      return false;
    case QueryRule::Match::kUndecided:
      break;
  }
  rule_failure_ = RuleFailure{rule.Describe(), query.request, query.browser_id,
                              query.frame_id, problem};
  return false;
}

bool QueryRouter::Answer(const Key& key, const Pending& query,
                         const std::vector<QueryAnswer>& answers,
                         std::vector<RouterMessage>* out) {
  for (const QueryAnswer& answer : answers) {
    RouterMessage reply;
    reply.browser_id = query.browser_id;
    reply.frame_id = query.frame_id;
    reply.message.name = query_message_name_;
    channel::ListValue& args = reply.message.arguments;
    args.reserve(answer.success ? 4 : 5);
    args.push_back(Value::Int(key.first));
    args.push_back(Value::Int(key.second));
    args.push_back(Value::Bool(answer.success));
    if (answer.success) {
      args.push_back(Value::String(answer.response));
    } else {
      args.push_back(Value::Int(answer.error_code));
      args.push_back(Value::String(answer.error_message));
    }
    out->push_back(std::move(reply));
    if (!answer.success || !query.persistent) return false;
  }
  // Still open: a persistent query, or one that no answer was given yet.
  return true;
}

}  // namespace browser
}  // namespace cef_standin
