#include "host/scenario.h"

#include <climits>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "host/text.h"
#include "nlohmann/json.hpp"

namespace cef_standin {
namespace browser {

namespace {

using Json = nlohmann::ordered_json;
using Action = ScenarioStep::Action;
using channel::Value;

struct ActionInfo {
  const char* name;
  Action action;
  std::set<std::string> fields;  // besides "do"
};

const std::vector<ActionInfo>& Actions() {
  static const auto* actions = new std::vector<ActionInfo>{
      {"create_browser", Action::kCreateBrowser, {"browser"}},
      {"destroy_browser", Action::kDestroyBrowser, {"browser"}},
      {"create_frame",
       Action::kCreateFrame,
       {"browser", "name", "parent", "url"}},
      {"create_context", Action::kCreateContext, {"browser", "frame"}},
      {"release_context", Action::kReleaseContext, {"browser", "frame"}},
      {"run", Action::kRun, {"browser", "frame", "script", "file", "url"}},
      {"focus", Action::kFocus, {"browser", "frame", "node"}},
      {"detach_frame", Action::kDetachFrame, {"browser", "frame"}},
      {"send_message",
       Action::kSendMessage,
       {"browser", "frame", "name", "args"}},
      {"answer",
       Action::kAnswer,
       {"request", "prefix", "regex", "success", "failure", "answers"}},
  };
  return *actions;
}

bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads the fields of one JSON object, naming `where` and the field in
// every complaint.
class Fields {
 public:
  Fields(const Json& object, std::string where, std::string* error)
      : object_(object), where_(std::move(where)), error_(error) {}

  bool Has(const char* field) const { return object_.contains(field); }

  bool Fail(const std::string& field, const std::string& what) {
    *error_ = where_ + ": " + Quoted(field) + ": " + what;
    return false;
  }
  bool FailHere(const std::string& what) {
    *error_ = where_ + ": " + what;
    return false;
  }

  bool Only(const std::set<std::string>& allowed) {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (!allowed.count(it.key())) {
        return Fail(it.key(),
                    "not a field of this step (fields: " + Join(allowed) + ")");
      }
    }
    return true;
  }

  bool Int(const char* field, int* out, int minimum = INT_MIN) {
    if (!Has(field)) return true;
    const Json& v = object_[field];
    if (!v.is_number_integer() || v.get<int64_t>() < minimum ||
        v.get<int64_t>() > INT_MAX) {
      return Fail(field, minimum == INT_MIN
                             ? "expected a 32-bit integer"
                             : "expected an integer of at least " +
                                   std::to_string(minimum));
    }
    *out = static_cast<int>(v.get<int64_t>());
    return true;
  }

  bool String(const char* field, std::string* out, bool required = false,
              bool non_empty = false) {
    if (!Has(field)) {
      return !required || Fail(field, "missing (expected a string)");
    }
    const Json& v = object_[field];
    if (!v.is_string()) return Fail(field, "expected a string");
    *out = v.get<std::string>();
    if (non_empty && out->empty()) return Fail(field, "must not be empty");
    return true;
  }

  bool Text(const char* field, std::u16string* out) {
    std::string utf8;
    if (!String(field, &utf8)) return false;
    FromUtf8(utf8, out);  // the JSON reader accepts only well-formed UTF-8
    return true;
  }

  const Json& operator[](const char* field) const { return object_[field]; }
  const std::string& where() const { return where_; }

 private:
  static std::string Join(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
      out += (out.empty() ? "" : ", ") + name;
    }
    return out;
  }

  const Json& object_;
  std::string where_;
  std::string* error_;
};

// One message entry in the output's own form: {"int":3}, {"list":[...]}...
bool ParseEntry(const Json& entry, int depth, Value* value,
                std::string* error) {
  if (depth > channel::kMaxValueDepth) {
    *error =
        "entries nested deeper than " + std::to_string(channel::kMaxValueDepth);
    return false;
  }
  if (!entry.is_object() || entry.size() != 1) {
    *error = "expected an entry such as {\"int\":1} or {\"string\":\"s\"}";
    return false;
  }
  const std::string type = entry.begin().key();
  const Json& v = entry.begin().value();
  if (type == "null" && v.is_null()) {
    *value = Value::Null();
  } else if (type == "bool" && v.is_boolean()) {
    *value = Value::Bool(v.get<bool>());
  } else if (type == "int" && v.is_number_integer() &&
             v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX) {
    *value = Value::Int(static_cast<int32_t>(v.get<int64_t>()));
  } else if (type == "double" && v.is_number()) {
    *value = Value::Double(v.get<double>());
  } else if (type == "double" && v.is_string() &&
             (v == "NaN" || v == "Infinity" || v == "-Infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    *value = Value::Double(v == "NaN"        ? std::nan("")
                           : v == "Infinity" ? inf
                                             : -inf);
  } else if (type == "string" && v.is_string()) {
    std::u16string text;
    FromUtf8(v.get<std::string>(), &text);
    *value = Value::String(std::move(text));
  } else if (type == "list" && v.is_array()) {
    channel::ListValue list(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      if (!ParseEntry(v[i], depth + 1, &list[i], error)) return false;
    }
    *value = Value::List(std::move(list));
  } else if (type == "dict" && v.is_object()) {
    channel::DictionaryValue dictionary;
    for (auto it = v.begin(); it != v.end(); ++it) {
      channel::DictionaryEntry item;
      FromUtf8(it.key(), &item.key);
      if (!ParseEntry(it.value(), depth + 1, &item.value, error)) return false;
      dictionary.push_back(std::move(item));
    }
    *value = Value::Dictionary(std::move(dictionary));
  } else {
    *error = "{\"" + type +
             "\": ...} is not an entry (int: a 32-bit "
             "integer, bool, double: a number or \"NaN\"/\"Infinity\"/"
             "\"-Infinity\", string, null: null, list: an array, dict: an "
             "object)";
    return false;
  }
  return true;
}

bool ParseAnswer(const Json& answer, const std::string& where, QueryAnswer* out,
                 std::string* error) {
  if (!answer.is_object()) {
    *error = where + ": expected {\"success\": ...} or {\"failure\": ...}";
    return false;
  }
  Fields f(answer, where, error);
  if (!f.Only({"success", "failure"})) return false;
  if (f.Has("success") == f.Has("failure")) {
    return f.FailHere("expected exactly one of \"success\" and \"failure\"");
  }
  if (f.Has("success")) {
    std::u16string response;
    if (!f.Text("success", &response)) return false;
    *out = QueryAnswer::Success(std::move(response));
    return true;
  }
  const Json& failure = f["failure"];
  if (!failure.is_object()) {
    return f.Fail("failure", "expected {\"code\": N, \"message\": \"...\"}");
  }
  Fields ff(failure, where + ": \"failure\"", error);
  if (!ff.Only({"code", "message"})) return false;
  int code = 0;
  std::u16string message;
  if (!ff.Has("code")) return ff.Fail("code", "missing (expected an integer)");
  if (!ff.Int("code", &code) || !ff.Text("message", &message)) return false;
  *out = QueryAnswer::Failure(code, std::move(message));
  return true;
}

// A rule: one of "request", "prefix" or "regex", and its answers: a
// "success" text, or a list of them, a "failure", or "answers".
bool ParseRule(const Json& object, Fields& f, QueryRule* rule,
               std::string* error) {
  const int matchers = f.Has("request") + f.Has("prefix") + f.Has("regex");
  if (matchers != 1) {
    return f.FailHere(
        "expected exactly one of \"request\", \"prefix\" and \"regex\"");
  }
  std::vector<QueryAnswer> answers;
  if (f.Has("answers") + f.Has("success") + f.Has("failure") > 1) {
    return f.FailHere(
        "give the answers as one of \"success\", \"failure\" and \"answers\"");
  }
  if (f.Has("success")) {
    const Json& success = f["success"];
    if (success.is_string()) {
      std::u16string response;
      f.Text("success", &response);
      answers.push_back(QueryAnswer::Success(std::move(response)));
    } else if (success.is_array()) {
      for (size_t i = 0; i < success.size(); ++i) {
        if (!success[i].is_string()) {
          return f.Fail("success", "expected a string or a list of strings");
        }
        std::u16string response;
        FromUtf8(success[i].get<std::string>(), &response);
        answers.push_back(QueryAnswer::Success(std::move(response)));
      }
    } else {
      return f.Fail("success", "expected a string or a list of strings");
    }
  } else if (f.Has("failure")) {
    QueryAnswer answer;
    Json wrapped = Json::object();
    wrapped["failure"] = f["failure"];
    if (!ParseAnswer(wrapped, f.where(), &answer, error)) return false;
    answers.push_back(std::move(answer));
  } else if (f.Has("answers")) {
    const Json& list = f["answers"];
    if (!list.is_array()) return f.Fail("answers", "expected a list");
    for (size_t i = 0; i < list.size(); ++i) {
      QueryAnswer answer;
      if (!ParseAnswer(list[i],
                       f.where() + ": \"answers\" [" + std::to_string(i) + "]",
                       &answer, error)) {
        return false;
      }
      answers.push_back(std::move(answer));
    }
  }
  std::u16string text;
  if (f.Has("request")) {
    if (!f.Text("request", &text)) return false;
    *rule = QueryRule::Exact(std::move(text), std::move(answers));
  } else if (f.Has("prefix")) {
    if (!f.Text("prefix", &text)) return false;
    *rule = QueryRule::Prefix(std::move(text), std::move(answers));
  } else {
    std::string pattern;
    std::string regex_error;
    if (!f.String("regex", &pattern)) return false;
    if (!QueryRule::Regex(pattern, std::move(answers), rule, &regex_error)) {
      return f.Fail("regex", "not a regular expression: " + regex_error);
    }
  }
  return true;
}

// What the checker knows of the browsers and frames while it goes through
// the steps.
struct FrameState {
  int64_t id = 0;
  int64_t parent_id = 0;
  bool has_context = false;
  bool detached = false;
};
struct BrowserState {
  bool alive = true;
  std::string main_frame;
  std::map<std::string, FrameState> frames;
};

class Checker {
 public:
  Checker(Scenario* scenario, std::string* error)
      : scenario_(scenario), error_(error) {}

  bool Browser(Fields& f, ScenarioStep& step) {
    if (!f.Int("browser", &step.browser_id, 1)) return false;
    auto it = browsers_.find(step.browser_id);
    if (it == browsers_.end() || !it->second.alive) {
      return f.Fail("browser",
                    "no browser " + std::to_string(step.browser_id) +
                        (it == browsers_.end() ? " (add a create_browser step)"
                                               : " (it was destroyed)"));
    }
    return true;
  }

  // The live frame named by the "frame" field. With `optional`, a missing
  // field means no frame.
  FrameState* Frame(Fields& f, ScenarioStep& step, bool optional) {
    std::string name;
    if (!f.Has("frame") && optional) return &no_frame_;
    if (!f.String("frame", &name, /*required=*/true)) return nullptr;
    BrowserState& browser = browsers_[step.browser_id];
    auto it = browser.frames.find(name);
    if (it == browser.frames.end()) {
      f.Fail("frame", "no frame " + Quoted(name) + " in browser " +
                          std::to_string(step.browser_id));
      return nullptr;
    }
    if (it->second.detached) {
      f.Fail("frame", "frame " + Quoted(name) + " was detached");
      return nullptr;
    }
    step.frame_id = it->second.id;
    return &it->second;
  }

  bool Step(const Json& object, size_t index, const std::string& base_dir) {
    const std::string where = "step " + std::to_string(index + 1);
    if (!object.is_object()) {
      *error_ = where + ": expected an object with a \"do\" field";
      return false;
    }
    Fields f(object, where, error_);
    std::string action_name;
    if (!f.String("do", &action_name, /*required=*/true)) return false;
    const ActionInfo* info = nullptr;
    std::string known;
    for (const ActionInfo& candidate : Actions()) {
      if (action_name == candidate.name) info = &candidate;
      known += (known.empty() ? "" : ", ") + std::string(candidate.name);
    }
    if (!info) {
      return f.Fail(
          "do", "unknown action " + Quoted(action_name) + " (" + known + ")");
    }
    ScenarioStep step;
    step.action = info->action;
    step.label = where + " (" + info->name + ")";
    Fields fields(object, step.label, error_);
    std::set<std::string> allowed = info->fields;
    allowed.insert("do");
    if (!fields.Only(allowed)) return false;
    if (!Act(fields, step, base_dir)) return false;
    scenario_->steps.push_back(std::move(step));
    return true;
  }

 private:
  bool Act(Fields& f, ScenarioStep& step, const std::string& base_dir) {
    switch (step.action) {
      case Action::kCreateBrowser: {
        if (!f.Int("browser", &step.browser_id, 1)) return false;
        if (browsers_.count(step.browser_id)) {
          return f.Fail("browser", "browser " +
                                       std::to_string(step.browser_id) +
                                       " was created before");
        }
        browsers_[step.browser_id];
        return true;
      }
      case Action::kDestroyBrowser: {
        if (!Browser(f, step)) return false;
        BrowserState& browser = browsers_[step.browser_id];
        browser.alive = false;
        for (auto& [name, frame] : browser.frames) {
          frame.detached = true;
          frame.has_context = false;
        }
        return true;
      }
      case Action::kCreateFrame: {
        if (!Browser(f, step) ||
            !f.String("name", &step.name, /*required=*/true,
                      /*non_empty=*/true) ||
            !f.String("url", &step.url)) {
          return false;
        }
        if (!f.Has("url")) step.url = "about:blank";
        BrowserState& browser = browsers_[step.browser_id];
        if (browser.frames.count(step.name)) {
          return f.Fail("name", "browser " + std::to_string(step.browser_id) +
                                    " has a frame " + Quoted(step.name) +
                                    " already");
        }
        if (f.Has("parent")) {
          std::string parent;
          if (!f.String("parent", &parent)) return false;
          auto it = browser.frames.find(parent);
          if (it == browser.frames.end() || it->second.detached) {
            return f.Fail("parent", "no live frame " + Quoted(parent) +
                                        " in browser " +
                                        std::to_string(step.browser_id));
          }
          step.parent_frame_id = it->second.id;
        } else if (!browser.main_frame.empty() &&
                   !browser.frames[browser.main_frame].detached) {
          return f.Fail("parent",
                        "missing: browser " + std::to_string(step.browser_id) +
                            " has its main frame " +
                            Quoted(browser.main_frame) +
                            " already (give the parent of a child frame)");
        } else {
          browser.main_frame = step.name;
        }
        FrameState frame;
        frame.id = next_frame_id_++;
        frame.parent_id = step.parent_frame_id;
        step.frame_id = frame.id;
        browser.frames[step.name] = frame;
        scenario_->frame_names[{step.browser_id, frame.id}] = step.name;
        return true;
      }
      case Action::kCreateContext: {
        FrameState* frame = Browser(f, step) ? Frame(f, step, false) : nullptr;
        if (!frame) return false;
        // A frame that has a context gets a new one, as after a navigation:
        // the old one is released first.
        frame->has_context = true;
        return true;
      }
      case Action::kReleaseContext: {
        FrameState* frame = Browser(f, step) ? Frame(f, step, false) : nullptr;
        if (!frame) return false;
        if (!frame->has_context) {
          return f.Fail("frame", "the frame has no script context");
        }
        frame->has_context = false;
        return true;
      }
      case Action::kRun: {
        FrameState* frame = Browser(f, step) ? Frame(f, step, false) : nullptr;
        if (!frame) return false;
        if (!frame->has_context) {
          return f.Fail("frame",
                        "the frame has no script context (add a "
                        "create_context step)");
        }
        if (f.Has("script") == f.Has("file")) {
          return f.FailHere("expected exactly one of \"script\" and \"file\"");
        }
        if (f.Has("script")) {
          if (!f.Text("script", &step.script)) return false;
          step.url = "scenario-step-" +
                     std::to_string(scenario_->steps.size() + 1) + ".js";
        } else {
          std::string path;
          std::string text;
          std::string read_error;
          if (!f.String("file", &path, true, true)) return false;
          step.url = path;
          if (path[0] != '/' && !base_dir.empty()) path = base_dir + "/" + path;
          if (!ReadFile(path, &text, &read_error)) {
            return f.Fail("file", read_error);
          }
          if (!FromUtf8(text, &step.script)) {
            return f.Fail("file", path + " is not UTF-8 text");
          }
        }
        return f.String("url", &step.url);
      }
      case Action::kFocus: {
        if (!Browser(f, step) || !Frame(f, step, true)) return false;
        std::string node;
        if (!f.String("node", &node, /*required=*/true)) return false;
        if (node == "editable") {
          step.node = channel::FocusNode::kEditable;
        } else if (node == "non-editable") {
          step.node = channel::FocusNode::kNonEditable;
        } else if (node == "none") {
          step.node = channel::FocusNode::kNone;
        } else {
          return f.Fail("node",
                        "expected \"editable\", \"non-editable\" or "
                        "\"none\"");
        }
        return true;
      }
      case Action::kDetachFrame: {
        FrameState* frame = Browser(f, step) ? Frame(f, step, false) : nullptr;
        if (!frame) return false;
        Detach(browsers_[step.browser_id], frame->id);
        return true;
      }
      case Action::kSendMessage: {
        if (!Browser(f, step) || !Frame(f, step, true) ||
            !f.Text("name", &step.message.name)) {
          return false;
        }
        if (step.message.name.empty()) {
          return f.Fail("name", "missing (expected a message name)");
        }
        if (f.Has("args")) {
          const Json& args = f["args"];
          if (!args.is_array()) return f.Fail("args", "expected a list");
          for (size_t i = 0; i < args.size(); ++i) {
            Value value;
            std::string entry_error;
            if (!ParseEntry(args[i], 1, &value, &entry_error)) {
              return f.Fail("args",
                            "[" + std::to_string(i) + "]: " + entry_error);
            }
            step.message.arguments.push_back(std::move(value));
          }
        }
        return true;
      }
      case Action::kAnswer: {
        QueryRule rule;
        if (!ParseRule(Json(), f, &rule, error_)) return false;
        if (rule.answers().empty()) {
          return f.FailHere(
              "an answer step needs \"success\", \"failure\" "
              "or \"answers\"");
        }
        step.rule = std::move(rule);
        return true;
      }
    }
    return false;
  }

  void Detach(BrowserState& browser, int64_t frame_id) {
    for (auto& [name, frame] : browser.frames) {
      if (frame.id == frame_id ||
          (frame.parent_id == frame_id && !frame.detached)) {
        if (frame.detached) continue;
        frame.detached = true;
        frame.has_context = false;
        if (frame.id != frame_id) Detach(browser, frame.id);
      }
    }
  }

  Scenario* scenario_;
  std::string* error_;
  std::map<int, BrowserState> browsers_;
  FrameState no_frame_;
  int64_t next_frame_id_ = 1;
};

uint32_t SendStep(const ScenarioStep& step, SubProcessHost& host) {
  switch (step.action) {
    case Action::kCreateBrowser:
      return host.CreateBrowser(step.browser_id);
    case Action::kDestroyBrowser:
      return host.DestroyBrowser(step.browser_id);
    case Action::kCreateFrame:
      return host.CreateFrame(step.browser_id, *step.frame_id,
                              step.parent_frame_id, step.name, step.url);
    case Action::kCreateContext:
      return host.CreateContext(*step.frame_id);
    case Action::kReleaseContext:
      return host.ReleaseContext(*step.frame_id);
    case Action::kRun:
      return host.RunScript(*step.frame_id, step.script, step.url);
    case Action::kFocus:
      return host.ChangeFocus(step.browser_id, step.frame_id, step.node);
    case Action::kDetachFrame:
      return host.DetachFrame(*step.frame_id);
    case Action::kSendMessage:
      return host.SendProcessMessage(step.browser_id, step.frame_id,
                                     step.message);
    case Action::kAnswer:
      host.AnswerPendingQueries(*step.rule);
      return 0;
  }
  return 0;
}

}  // namespace

bool ParseScenario(const std::string& document, const std::string& base_dir,
                   Scenario* scenario, std::string* error) {
  *scenario = Scenario();
  Json root;
  try {
    root = Json::parse(document);
  } catch (const Json::parse_error& e) {
    *error = std::string("not a JSON document: ") + e.what();
    return false;
  }
  if (!root.is_object()) {
    *error = "expected a JSON object with \"steps\"";
    return false;
  }
  Fields top(root, "scenario", error);
  if (!top.Only({"process", "exit_code", "rules", "steps"}) ||
      !top.String("process", &scenario->process_type, false, true) ||
      !top.Int("exit_code", &scenario->exit_code)) {
    return false;
  }
  if (top.Has("rules")) {
    const Json& rules = top["rules"];
    if (!rules.is_array()) return top.Fail("rules", "expected a list");
    for (size_t i = 0; i < rules.size(); ++i) {
      const std::string where = "rule " + std::to_string(i + 1);
      if (!rules[i].is_object()) {
        *error = where + ": expected an object";
        return false;
      }
      Fields f(rules[i], where, error);
      QueryRule rule;
      if (!f.Only({"request", "prefix", "regex", "success", "failure",
                   "answers"}) ||
          !ParseRule(rules[i], f, &rule, error)) {
        return false;
      }
      scenario->rules.push_back(std::move(rule));
    }
  }
  if (!top.Has("steps")) return top.Fail("steps", "missing (expected a list)");
  const Json& steps = top["steps"];
  if (!steps.is_array()) return top.Fail("steps", "expected a list");
  if (scenario->process_type != "renderer" && !steps.empty()) {
    return top.Fail("steps",
                    "a " + Quoted(scenario->process_type) +
                        " sub-process has no browsers or frames: leave the "
                        "steps empty");
  }
  Checker checker(scenario, error);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!checker.Step(steps[i], i, base_dir)) return false;
  }
  return true;
}

bool PagesScenario(const std::vector<std::string>& page_paths,
                   Scenario* scenario, std::string* error) {
  *scenario = Scenario();
  if (page_paths.empty()) {
    *error = "no page given";
    return false;
  }
  std::vector<ScenarioStep> runs;
  ScenarioStep browser;
  browser.action = Action::kCreateBrowser;
  browser.label = "create_browser";
  scenario->steps.push_back(browser);
  for (size_t i = 0; i < page_paths.size(); ++i) {
    const std::string& path = page_paths[i];
    const std::string name = i == 0 ? "main" : "child" + std::to_string(i);
    const int64_t frame_id = static_cast<int64_t>(i) + 1;
    ScenarioStep frame;
    frame.action = Action::kCreateFrame;
    frame.label = "frame " + Quoted(name) + " for " + path;
    frame.frame_id = frame_id;
    frame.parent_frame_id = i == 0 ? 0 : 1;
    frame.name = name;
    frame.url = "file://" + path;
    scenario->steps.push_back(frame);
    scenario->frame_names[{1, frame_id}] = name;

    ScenarioStep run;
    run.action = Action::kRun;
    run.label = path;
    run.frame_id = frame_id;
    run.url = path;
    std::string text;
    if (!ReadFile(path, &text, error)) return false;
    if (!FromUtf8(text, &run.script)) {
      *error = path + " is not UTF-8 text";
      return false;
    }
    runs.push_back(std::move(run));
  }
  for (size_t i = 0; i < page_paths.size(); ++i) {
    ScenarioStep context;
    context.action = Action::kCreateContext;
    context.label = "the script context of " + page_paths[i];
    context.frame_id = static_cast<int64_t>(i) + 1;
    scenario->steps.push_back(context);
  }
  for (ScenarioStep& run : runs) scenario->steps.push_back(std::move(run));
  return true;
}

ScenarioOutcome RunScenario(const Scenario& scenario,
                            const LaunchOptions& launch) {
  ScenarioOutcome outcome;
  LaunchOptions options = launch;
  options.process_type = scenario.process_type;
  SubProcessHost host;
  for (const QueryRule& rule : scenario.rules) host.router().AddRule(rule);

  if (!host.Launch(options)) {
    outcome.failure = host.error();
    outcome.exit_status = host.End(scenario.exit_code);
    outcome.events = host.events();
    return outcome;
  }
  // Events are copied step by step, so that a script failure that the
  // sub-process reported only as the run's result can take its place
  // among them.
  size_t copied = 0;
  auto take_events = [&outcome, &host, &copied] {
    outcome.events.insert(outcome.events.end(), host.events().begin() + copied,
                          host.events().end());
    copied = host.events().size();
  };
  for (const ScenarioStep& step : scenario.steps) {
    const size_t events_before = host.events().size();
    const uint32_t sequence = SendStep(step, host);
    if (!host.WaitUntilIdle()) break;
    take_events();
    if (step.action != Action::kAnswer && host.refused(sequence)) {
      outcome.failure = step.label + ": the sub-process refused it";
      break;
    }
    const channel::Frame* result =
        step.action == Action::kRun ? host.script_result(sequence) : nullptr;
    if (result && !result->flag) {
      outcome.script_threw = true;
      bool reported = false;
      for (size_t i = events_before; i < host.events().size(); ++i) {
        reported |=
            host.events()[i].kind == HostEvent::Kind::kUncaughtException;
      }
      if (!reported) {
        HostEvent event;
        event.kind = HostEvent::Kind::kUncaughtException;
        event.browser_id = step.browser_id;
        event.frame_id = *step.frame_id;
        event.text = result->exception;
        outcome.events.push_back(std::move(event));
      }
    }
  }
  outcome.exit_status = host.End(scenario.exit_code);
  take_events();
  if (outcome.failure.empty() && host.failed()) outcome.failure = host.error();
  for (const HostEvent& event : host.events()) {
    if (event.kind == HostEvent::Kind::kUncaughtException) {
      outcome.script_threw = true;
    }
  }
  outcome.warnings = host.warnings();
  return outcome;
}

}  // namespace browser
}  // namespace cef_standin
