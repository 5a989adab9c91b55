/*
 * Turns JSON text or a list of page files into a Scenario: the steps to run, the query rules and
 * the fetch routes. ParseStrict reads the text, Fields checks one object at a time and words the
 * complaints, and Checker goes through the steps in order while it tracks which browsers, frames
 * and contexts would exist by then. A step that refers to something that is not there is thus
 * refused before anything runs. Parsing stops at the first problem with false and an error text,
 * and the scenario may then be partly filled. Files that the input names are read here as well, so
 * that an unreadable one is reported early.
 */
#include "host/scenario.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "host/text.h"
#include "nlohmann/json.hpp"
#include "runtime/renderer/element_description.h"

namespace cef_standin {
namespace host {

namespace {

using Json = nlohmann::ordered_json;
using Action = ScenarioStep::Action;
using wire::Value;

// One entry of the step vocabulary: the value of "do", the action it stands for and the fields it
// may have. Several names can share one action; Checker::Step then keeps the name in `user_action`
// to tell them apart.
struct ActionInfo {
  const char* name;
  Action action;
  std::set<std::string> fields;  // besides "do"
};

// Both the check of a step's fields and the list of known actions in the error text come from this
// table. It is built on first use and not destroyed, so it stays valid while the process exits.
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
      {"focus", Action::kFocus, {"browser", "frame", "node", "selector"}},
      {"load", Action::kLoad, {"browser", "frame", "file", "url"}},
      {"detach_frame", Action::kDetachFrame, {"browser", "frame"}},
      {"send_message",
       Action::kSendMessage,
       {"browser", "frame", "name", "args"}},
      {"click", Action::kUserAction, {"browser", "frame", "selector"}},
      {"fill", Action::kUserAction, {"browser", "frame", "selector", "value"}},
      {"type", Action::kUserAction, {"browser", "frame", "selector", "text"}},
      {"press", Action::kUserAction, {"browser", "frame", "selector", "key"}},
      {"check", Action::kUserAction, {"browser", "frame", "selector"}},
      {"uncheck", Action::kUserAction, {"browser", "frame", "selector"}},
      {"select",
       Action::kUserAction,
       {"browser", "frame", "selector", "value", "values"}},
      {"answer",
       Action::kAnswer,
       {"request", "prefix", "regex", "flags", "success", "failure", "answers",
        "optional"}},
  };
  return *actions;
}

// The fields of an "answer" step without "optional", because ParseRule reads both forms.
const std::set<std::string>& RuleFields() {
  static const auto* fields = new std::set<std::string>{
      "request", "prefix", "regex", "flags", "success", "failure", "answers"};
  return *fields;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Whether `v` is an integer from `minimum` to `maximum`. The reader keeps
// integers above INT64_MAX unsigned, and get<int64_t> would wrap them.
bool IntegerIn(const Json& v, int64_t minimum, int64_t maximum) {
  // A number written as 3.0 is a float to the reader and is refused, even though its value is
  // whole.
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned()) {
    // The upper bound is compared unsigned, before the cast, so that the cast cannot wrap. With a
    // maximum of 2147483647, the value 18446744073709551615 stops here instead of turning into -1
    // and passing.
    return v.get<uint64_t>() <= static_cast<uint64_t>(maximum) &&
           maximum >= 0 && static_cast<int64_t>(v.get<uint64_t>()) >= minimum;
  }
  return v.get<int64_t>() >= minimum && v.get<int64_t>() <= maximum;
}

// Parses `document`, refusing what JSON leaves open and a reader may take
// either way: a key twice in one object (which value counts?), and anything
// after the document, a NUL byte included. False with `error` set.
bool ParseStrict(const std::string& document, Json* root, std::string* error) {
  // Looked for before parsing, since nlohmann's reader takes a NUL byte as the end of its input
  // and would accept a document that has more text behind it.
  const size_t nul = document.find('\0');
  if (nul != std::string::npos) {
    *error = "not a JSON document: a NUL byte at offset " + std::to_string(nul);
    return false;
  }
  // The keys of each object being read, innermost last.
  std::vector<std::set<std::string>> keys;
  // The first repeated key. It is reported after the whole document has been read, so a syntax
  // error further on is reported instead.
  std::string duplicate;
  // Called by the parser as it reads. Every object has its own set of keys, so {"a":{"b":1},"b":2}
  // passes and {"b":1,"b":2} does not. Returning true keeps the element in the result.
  const auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    if (event == Json::parse_event_t::key && duplicate.empty() &&
        !keys.back().insert(parsed.get<std::string>()).second) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  try {
    *root = Json::parse(document, check);
  } catch (const Json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 7:
    // syntax error ..." becomes "3:7: not a JSON document: syntax error ...".
    const std::string what = e.what();
    int line = 0;
    int column = 0;
    const size_t at = what.find("at line ");
    // The search starts at the position text, so that the colon found is the one after the column
    // number and the rest is the bare reason.
    const size_t colon = what.find(": ", at == std::string::npos ? 0 : at);
    // When the text does not have the expected form, the message is passed on whole instead of
    // being cut.
    if (at != std::string::npos && colon != std::string::npos &&
        std::sscanf(what.c_str() + at, "at line %d, column %d", &line,
                    &column) == 2) {
      *error = std::to_string(line) + ":" + std::to_string(column) +
               ": not a JSON document: " + what.substr(colon + 2);
    } else {
      *error = "not a JSON document: " + what;
    }
    return false;
  } catch (const Json::exception& e) {
    // A number beyond a double's range ("number overflow parsing '1e400'").
    const std::string what = e.what();
    // Cuts off the leading "[json.exception...] " tag and keeps what follows it.
    const size_t end = what.find("] ");
    *error = "not a JSON document we can read: " +
             (end == std::string::npos ? what : what.substr(end + 2));
    return false;
  }
  if (!duplicate.empty()) {
    *error = "the key " + Quoted(duplicate) +
             " is given twice in one object (give each key once)";
    return false;
  }
  return true;
}

// Reads the fields of one JSON object, naming `where` and the field in
// every complaint.
class Fields {
 public:
  // Keeps a reference to the object and the error pointer, so both must outlive this reader.
  Fields(const Json& object, std::string where, std::string* error)
      : object_(object), where_(std::move(where)), error_(error) {}

  bool Has(const char* field) const { return object_.contains(field); }

  // Returns false so that a caller can report and leave in one statement. The text reads like:
  // step 3 (run): "file": cannot read a.js.
  bool Fail(const std::string& field, const std::string& what) {
    *error_ = where_ + ": " + Quoted(field) + ": " + what;
    return false;
  }
  bool FailHere(const std::string& what) {
    *error_ = where_ + ": " + what;
    return false;
  }

  // Stops at the first unknown field in document order, which the ordered JSON type preserves.
  bool Only(const std::set<std::string>& allowed) {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      if (!allowed.count(it.key())) {
        return Fail(it.key(),
                    "not a field of this step (fields: " + Join(allowed) + ")");
      }
    }
    return true;
  }

  // A field that is absent is no error and leaves `*out` alone, so the value the caller put there
  // acts as the default. Bool and String work the same way.
  bool Int(const char* field, int* out, int minimum = INT_MIN,
           int maximum = INT_MAX, const std::string& why = "") {
    if (!Has(field)) return true;
    const Json& v = object_[field];
    if (!IntegerIn(v, minimum, maximum)) {
      std::string expected = "expected a 32-bit integer";
      // The text names one bound, the lower one if there is one. A caller that sets both gives the
      // full range in `why`, as the route status does.
      if (minimum != INT_MIN) {
        expected = "expected an integer of at least " + std::to_string(minimum);
      } else if (maximum != INT_MAX) {
        expected = "expected an integer of at most " + std::to_string(maximum);
      }
      return Fail(field, expected + why);
    }
    *out = static_cast<int>(v.get<int64_t>());
    return true;
  }

  bool Bool(const char* field, bool* out) {
    if (!Has(field)) return true;
    if (!object_[field].is_boolean())
      return Fail(field, "expected true or false");
    *out = object_[field].get<bool>();
    return true;
  }

  // `required` concerns a field that is absent; an empty string still passes unless `non_empty` is
  // set as well.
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

  // An absent field is accepted and converted as an empty string. Callers that need the field
  // therefore test Has() first or refuse an empty result.
  bool Text(const char* field, std::u16string* out) {
    std::string utf8;
    if (!String(field, &utf8)) return false;
    FromUtf8(utf8, out);  // the JSON reader accepts only well-formed UTF-8
    return true;
  }

  // The field must exist: nlohmann's const operator[] does not handle an unknown key, so callers
  // test Has() before this.
  const Json& operator[](const char* field) const { return object_[field]; }
  const std::string& where() const { return where_; }

 private:
  // A std::set is sorted, so the names are listed alphabetically, not in the order of the table.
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
  // Message arguments start at depth 1 and a list or dictionary adds one for its members. The
  // limit also bounds this function's own recursion.
  if (depth > wire::kMaxValueDepth) {
    *error =
        "entries nested deeper than " + std::to_string(wire::kMaxValueDepth);
    return false;
  }
  // The single key is the type, so an object with two keys would leave the type open.
  if (!entry.is_object() || entry.size() != 1) {
    *error = "expected an entry such as {\"int\":1} or {\"string\":\"s\"}";
    return false;
  }
  const std::string type = entry.begin().key();
  const Json& v = entry.begin().value();
  // The branches test the type name together with the JSON value, so that a mismatch such as
  // {"int":"3"} or {"int":2147483648} ends up in the last branch, which lists what is allowed.
  if (type == "null" && v.is_null()) {
    *value = Value::Null();
  } else if (type == "bool" && v.is_boolean()) {
    *value = Value::Bool(v.get<bool>());
  } else if (type == "int" && IntegerIn(v, INT32_MIN, INT32_MAX)) {
    *value = Value::Int(static_cast<int32_t>(v.get<int64_t>()));
  } else if (type == "double" && v.is_number()) {
    *value = Value::Double(v.get<double>());
  } else if (type == "double" && v.is_string() &&
             (v == "NaN" || v == "Infinity" || v == "-Infinity")) {
    // JSON has no numbers for NaN and the infinities, so they are written as strings.
    const double inf = std::numeric_limits<double>::infinity();
    *value = Value::Double(v == "NaN"        ? std::nan("")
                           : v == "Infinity" ? inf
                                             : -inf);
  } else if (type == "string" && v.is_string()) {
    std::u16string text;
    FromUtf8(v.get<std::string>(), &text);
    *value = Value::String(std::move(text));
  } else if (type == "list" && v.is_array()) {
    // Sized up front and filled in place; `*value` is assigned once all the elements have parsed.
    wire::ListValue list(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      if (!ParseEntry(v[i], depth + 1, &list[i], error)) return false;
    }
    *value = Value::List(std::move(list));
  } else if (type == "dict" && v.is_object()) {
    // Entries keep the order of the document.
    wire::DictionaryValue dictionary;
    for (auto it = v.begin(); it != v.end(); ++it) {
      wire::DictionaryEntry item;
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
  // Equal when both are given and when neither is, so one comparison refuses both cases.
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
  // The code has to be given, while a failure without a "message" gets an empty one.
  if (!ff.Has("code")) return ff.Fail("code", "missing (expected an integer)");
  if (!ff.Int("code", &code) || !ff.Text("message", &message)) return false;
  *out = QueryAnswer::Failure(code, std::move(message));
  return true;
}

// A rule: one of "request", "prefix" or "regex", and its answers: a
// "success" text, or a list of them, a "failure", or "answers".
bool ParseRule(const Json& object, Fields& f, QueryRule* rule,
               std::string* error) {
  // Adds the three tests as 0 or 1, so a sum of 1 means exactly one matcher was given.
  const int matchers = f.Has("request") + f.Has("prefix") + f.Has("regex");
  if (matchers != 1) {
    return f.FailHere(
        "expected exactly one of \"request\", \"prefix\" and \"regex\"");
  }
  std::vector<QueryAnswer> answers;
  // None of the three is allowed too: the rule then has no answers and holds the queries it
  // matches.
  if (f.Has("answers") + f.Has("success") + f.Has("failure") > 1) {
    return f.FailHere(
        "give the answers as one of \"success\", \"failure\" and \"answers\"");
  }
  if (f.Has("success")) {
    // A plain string is one answer; a list such as ["1","2"] gives one answer per element, for
    // persistent queries. An empty list gives none, as if the field were absent.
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
    // Wrapped into the object that ParseAnswer expects, so that a failure directly in a rule is
    // checked in the same way as one in "answers".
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
    std::u16string pattern;
    std::string flags;
    std::string regex_error;
    if (!f.Text("regex", &pattern) || !f.String("flags", &flags)) return false;
    // The compiler reports flags and pattern through one error string. Its opening words decide
    // which field the complaint names.
    if (!QueryRule::Regex(std::move(pattern), flags, std::move(answers), rule,
                          &regex_error)) {
      return f.Fail(
          regex_error.rfind("invalid regular expression flags", 0) == 0
              ? "flags"
              : "regex",
          "not a regular expression: " + regex_error);
    }
  }
  // Tested here so that flags next to "request" or "prefix" are refused instead of being ignored.
  if (f.Has("flags") && !f.Has("regex")) {
    return f.Fail("flags", "only a \"regex\" rule has flags");
  }
  // Run-time messages name the rule by its place in the input, such as "rule 2" or "step 5
  // (answer)".
  rule->set_name(f.where());
  return true;
}

// What the checker knows of the browsers and frames while it goes through
// the steps.
struct FrameState {
  int64_t id = 0;
  // 0 for a main frame.
  int64_t parent_id = 0;
  bool has_context = false;
  // A detached frame keeps its entry, so that its name cannot be given again and later steps are
  // told that it was detached, not that it is unknown.
  bool detached = false;
};
// Stays in the checker's map after the browser is destroyed, with `alive` false, which keeps its
// id from being used again.
struct BrowserState {
  bool alive = true;
  // The name of the main frame; empty until one is created.
  std::string main_frame;
  std::map<std::string, FrameState> frames;
};

// Plays the steps through on paper: Step checks one step against the state that the earlier ones
// left, applies its effect to that state and appends it to the scenario. Steps must therefore be
// passed in the order in which they will run.
class Checker {
 public:
  Checker(Scenario* scenario, std::string* error)
      : scenario_(scenario), error_(error) {}

  // The frames that the scenario's pages were given (PagesScenario): browser
  // 1, "main" and "child1"... with their documents.
  void AddPageFrames(size_t count) {
    // Ids and names have to agree with those PagesScenario gave: page 0 is "main" with id 1, the
    // others are its children. For two pages the counter ends at 3, the id that the next
    // create_frame step gets.
    BrowserState& browser = browsers_[1];
    browser.main_frame = "main";
    for (size_t i = 0; i < count; ++i) {
      FrameState frame;
      frame.id = next_frame_id_++;
      frame.parent_id = i == 0 ? 0 : 1;
      frame.has_context = true;
      browser.frames[i == 0 ? "main" : "child" + std::to_string(i)] = frame;
    }
  }

  // Reads the id into the step and makes sure that browser is alive. Without the field, the step's
  // default id is checked. Frame() relies on this having succeeded, since it looks names up in the
  // step's browser.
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
  // field means no frame. With `page_frames`, a name with a "/" that the
  // scenario did not make is a frame that a page makes, found at run time.
  FrameState* Frame(Fields& f, ScenarioStep& step, bool optional,
                    bool page_frames = false) {
    std::string name;
    // A stand-alone entry instead of null, because null tells the caller that an error was
    // reported.
    if (!f.Has("frame") && optional) return &no_frame_;
    if (!f.String("frame", &name, /*required=*/true)) return nullptr;
    BrowserState& browser = browsers_[step.browser_id];
    auto it = browser.frames.find(name);
    if (it == browser.frames.end() && page_frames &&
        name.find('/') != std::string::npos) {
      // The id is not known before the page has run, so the name is kept and frame_id stays as it
      // was. The entry returned has no context; callers that allow page frames look at
      // step.page_frame before they complain about that.
      step.page_frame = name;
      return &page_frame_;
    }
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
    // Points into the checker's state, so a caller that sets has_context through it changes what
    // later steps see.
    return &it->second;
  }

  bool Step(const Json& object, size_t index, const std::string& base_dir) {
    const std::string where = "step " + std::to_string(index + 1);
    if (!object.is_object()) {
      *error_ = where + ": expected an object with a \"do\" field";
      return false;
    }
    // This first reader says just "step 3", as the action is not known yet. The second one below
    // uses the label "step 3 (run)".
    Fields f(object, where, error_);
    std::string action_name;
    if (!f.String("do", &action_name, /*required=*/true)) return false;
    const ActionInfo* info = nullptr;
    std::string known;
    for (const ActionInfo& candidate : Actions()) {
      // The loop does not stop at a match because it also collects the names for the error text.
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
    if (step.action == Action::kUserAction) step.user_action = info->name;
    Fields fields(object, step.label, error_);
    std::set<std::string> allowed = info->fields;
    allowed.insert("do");
    if (!fields.Only(allowed)) return false;
    // Act changes the checker's state and fills in the step. Appending comes afterwards, so a
    // refused step does not get into the scenario.
    if (!Act(fields, step, base_dir)) return false;
    scenario_->steps.push_back(std::move(step));
    return true;
  }

 private:
  // The frame and selector of a step that acts on an element.
  bool SelectedElement(Fields& f, ScenarioStep& step) {
    // Tested before Frame(), whose message for an absent field would not explain why a selector
    // needs a frame.
    if (!f.Has("frame")) {
      return f.Fail("frame",
                    "missing: a selector finds its element in a frame's "
                    "document");
    }
    // Browser() goes first, because Frame() searches the browser it has checked.
    FrameState* frame = Browser(f, step) ? Frame(f, step, false, true) : nullptr;
    if (!frame || !f.Has("selector")) {
      // If `frame` is null the error is already set; the && keeps it from being overwritten and
      // still returns false.
      return frame && f.Fail("selector", "missing (expected a CSS selector)");
    }
    if (!f.Text("selector", &step.selector)) return false;
    if (step.selector.empty()) return f.Fail("selector", "must not be empty");
    // Whether a page's own frame has a document cannot be told from the steps, so it is let
    // through here.
    if (!frame->has_context && step.page_frame.empty()) {
      return f.Fail("frame",
                    "the frame has no document (add a load or "
                    "create_context step)");
    }
    return true;
  }

  // What a user action takes besides its element: the value of fill, the
  // text of type, the key of press, the option values of select.
  bool ActionArguments(Fields& f, ScenarioStep& step) {
    const std::string& action = step.user_action;
    // The one field that the action needs, or null for those that take none (click, check,
    // uncheck) and for select, which has two forms.
    const char* field = action == "fill"    ? "value"
                        : action == "type"  ? "text"
                        : action == "press" ? "key"
                                            : nullptr;
    std::u16string text;
    if (field) {
      if (!f.Has(field)) return f.Fail(field, "missing (expected a string)");
      if (!f.Text(field, &text)) return false;
      // An empty string is fine for fill and type, but there is no key without a name.
      if (action == "press" && text.empty()) {
        return f.Fail(field, "must not be empty (a key such as \"Enter\")");
      }
      step.action_arguments.push_back(std::move(text));
      return true;
    }
    if (action != "select") return true;
    if (f.Has("value") == f.Has("values")) {
      return f.FailHere("expected one of \"value\" and \"values\"");
    }
    if (f.Has("value")) {
      if (!f.Text("value", &text)) return false;
      step.action_arguments.push_back(std::move(text));
      return true;
    }
    const Json& values = f["values"];
    if (!values.is_array()) return f.Fail("values", "expected a list of strings");
    // An empty list is accepted and leaves the step without option values.
    for (const Json& value : values) {
      if (!value.is_string()) {
        return f.Fail("values", "expected a list of strings");
      }
      FromUtf8(value.get<std::string>(), &text);
      step.action_arguments.push_back(text);
    }
    return true;
  }

  // Checks one step and applies what it does to the browsers and frames. Step has already refused
  // unknown fields, so the cases look at required fields, conflicts and state.
  bool Act(Fields& f, ScenarioStep& step, const std::string& base_dir) {
    switch (step.action) {
      case Action::kCreateBrowser: {
        if (!f.Int("browser", &step.browser_id, 1)) return false;
        // Destroyed browsers are found here too: an id is good for one browser per scenario.
        if (browsers_.count(step.browser_id)) {
          return f.Fail("browser", "browser " +
                                       std::to_string(step.browser_id) +
                                       " was created before");
        }
        // The lookup itself creates the entry, alive and without frames.
        browsers_[step.browser_id];
        return true;
      }
      case Action::kDestroyBrowser: {
        if (!Browser(f, step)) return false;
        BrowserState& browser = browsers_[step.browser_id];
        browser.alive = false;
        // The frames end with their browser, so their entries are marked in the same step.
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
        // Detached frames count as well, so a name refers to one frame for the whole scenario.
        if (browser.frames.count(step.name)) {
          return f.Fail("name", "browser " + std::to_string(step.browser_id) +
                                    " has a frame " + Quoted(step.name) +
                                    " already");
        }
        if (f.Has("parent")) {
          std::string parent;
          if (!f.String("parent", &parent)) return false;
          auto it = browser.frames.find(parent);
          // The parent is given by name and must still be attached; its id is what the step
          // carries.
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
          // Without a parent the frame becomes the main one. That is allowed when the browser has
          // none yet or when its main frame was detached.
          browser.main_frame = step.name;
        }
        FrameState frame;
        frame.id = next_frame_id_++;
        frame.parent_id = step.parent_frame_id;
        step.frame_id = frame.id;
        browser.frames[step.name] = frame;
        // Lets a frame id be turned back into the name that the scenario uses.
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
      case Action::kLoad: {
        FrameState* frame = Browser(f, step) ? Frame(f, step, false) : nullptr;
        if (!frame) return false;
        if (f.Has("file") == f.Has("url")) {
          return f.FailHere("expected exactly one of \"file\" and \"url\"");
        }
        if (f.Has("url")) {
          if (!f.String("url", &step.url, true, true)) return false;
          // Takes off the closing parenthesis to add the address, so "step 2 (load)" becomes "step
          // 2 (load, url ...)".
          step.label.pop_back();
          step.label += ", url " + step.url + ")";
        } else {
          std::string file;
          if (!f.String("file", &file, true, true)) return false;
          std::string path = file;
          // Relative paths start at base_dir; when that is empty they stay relative to the working
          // directory. The file name is known not to be empty, so path[0] exists.
          if (path[0] != '/' && !base_dir.empty()) path = base_dir + "/" + path;
          // Read here for the early error; the renderer reads it again.
          std::string text;
          std::string read_error;
          if (!ReadInputFile(path, &text, &read_error)) {
            return f.Fail("file", read_error);
          }
          char resolved[PATH_MAX];
          // A file URL needs an absolute path, which realpath gives, with symbolic links resolved.
          // If it fails, the path is used as it is.
          step.url =
              FileUrl(realpath(path.c_str(), resolved) ? resolved : path);
          step.label.pop_back();
          step.label += ", file " + file + ")";
        }
        // A load brings its own document and context, so no create_context step is needed before
        // run or click steps.
        frame->has_context = true;
        return true;
      }
      case Action::kRun: {
        FrameState* frame =
            Browser(f, step) ? Frame(f, step, false, true) : nullptr;
        if (!frame) return false;
        if (!frame->has_context && step.page_frame.empty()) {
          return f.Fail("frame",
                        "the frame has no script context (add a "
                        "create_context step)");
        }
        if (f.Has("script") == f.Has("file")) {
          return f.FailHere("expected exactly one of \"script\" and \"file\"");
        }
        // Stays empty for an inline script, which is how the label code below tells the two forms
        // apart.
        std::string file;
        if (f.Has("script")) {
          if (!f.Text("script", &step.script)) return false;
          step.url = "scenario-step-" +
                     std::to_string(scenario_->steps.size() + 1) + ".js";
        } else {
          std::string text;
          std::string read_error;
          if (!f.String("file", &file, true, true)) return false;
          // The script is named as the scenario wrote the file, not by the joined path.
          step.url = file;
          std::string path = file;
          if (path[0] != '/' && !base_dir.empty()) path = base_dir + "/" + path;
          if (!ReadScriptFile(path, &step.script, &read_error)) {
            return f.Fail("file", read_error);
          }
        }
        // An explicit "url" replaces the name set above; without one, String leaves that name in
        // place.
        if (!f.String("url", &step.url)) return false;
        // Run-time messages name the script as well: "step 4 (run, file
        // page.js, url https://a.test/page.js)".
        step.label.pop_back();
        if (!file.empty()) step.label += ", file " + file;
        // The address is left out when it would just repeat the file name.
        if (file.empty() || step.url != file) step.label += ", url " + step.url;
        step.label += ")";
        return true;
      }
      case Action::kUserAction:
        return SelectedElement(f, step) && ActionArguments(f, step);
      case Action::kFocus: {
        // There are two forms: a selector finds a real element and so needs a frame with a
        // document, while "node" describes what has the focus and can go without a frame.
        if (f.Has("selector")) {
          if (f.Has("node")) {
            return f.FailHere("expected one of \"node\" and \"selector\"");
          }
          step.has_selector = true;
          return SelectedElement(f, step);
        }
        if (!Browser(f, step) || !Frame(f, step, true)) return false;
        std::string node;
        if (!f.String("node", &node, /*required=*/true)) return false;
        // The description is parsed to report mistakes now. The step carries the text itself, not
        // the parsed element.
        if (!node.empty() && node[0] == '<') {
          ElementDescription element;
          std::string why;
          if (!ParseElementDescription(node, &element, &why)) {
            return f.Fail("node", why);
          }
          step.node = wire::FocusNode::kDescribed;
          step.node_description = node;
          return true;
        }
        if (node == "editable") {
          step.node = wire::FocusNode::kEditable;
        } else if (node == "non-editable") {
          step.node = wire::FocusNode::kNonEditable;
        } else if (node == "none") {
          step.node = wire::FocusNode::kNone;
        } else {
          return f.Fail("node",
                        "expected \"editable\", \"non-editable\", "
                        "\"none\" or an element such as "
                        "\"<input type=email>\"");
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
        // CEF delivers every process message through a frame.
        if (!Browser(f, step) || !Frame(f, step, false) ||
            !f.Text("name", &step.message.name)) {
          return false;
        }
        // Catches an absent "name" as well, since Text passes that as an empty string.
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
        if (!f.Bool("optional", &step.optional) ||
            !ParseRule(Json(), f, &rule, error_)) {
          return false;
        }
        // ParseRule allows a rule without answers because it can hold queries, but an answer step
        // has to have something to send.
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

  // Marks the frame and everything below it. With frames 1, 2 (child of 1) and 3 (child of 2),
  // detaching 1 marks 1, then reaches 2 through its parent id and calls itself for 2, which marks
  // 3.
  void Detach(BrowserState& browser, int64_t frame_id) {
    for (auto& [name, frame] : browser.frames) {
      if (frame.id == frame_id ||
          (frame.parent_id == frame_id && !frame.detached)) {
        // Ends the recursion: a frame is marked before the call for its children, so the nested
        // call skips it.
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
  // Handed out when an optional "frame" is absent; its id is 0.
  FrameState no_frame_;
  FrameState page_frame_;  // stands for a frame that a page makes
  // Shared by all browsers and only counted up, so a frame id is not used twice. It starts at 1,
  // since 0 stands for no parent.
  int64_t next_frame_id_ = 1;
};

// Decides whether a page is loaded as a document or run as a script. Case does not matter, so
// "INDEX.HTM" counts as HTML.
bool IsHtmlPage(const std::string& path) {
  auto ends_with = [&path](const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Keeps the subtraction below from wrapping for paths shorter than the suffix.
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) !=
          suffix[i]) {
        return false;
      }
    }
    return true;
  };
  return ends_with(".html") || ends_with(".htm");
}

}  // namespace

// Builds the path-like name by which steps refer to a frame that a page made. Under "main", a
// frame named "login" becomes "main/login". If its name is empty, has other characters than
// letters, digits, "-" and "_", or gives a label already taken in that browser, the ordinal is
// used, as in "main/iframe2".
std::string PageFrameLabel(const std::string& parent_label,
                           const std::string& name, int ordinal,
                           const FrameNames& taken, int browser_id) {
  bool plain = !name.empty();
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
      plain = false;
  }
  if (plain) {
    const std::string label = parent_label + "/" + name;
    bool free = true;
    for (const auto& [id, existing] : taken) {
      // Labels have to differ within one browser; another browser may use the same one.
      if (id.first == browser_id && existing == label) free = false;
    }
    if (free) return label;
  }
  return parent_label + "/iframe" + std::to_string(ordinal);
}

std::string FileUrl(const std::string& absolute_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolute_path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      // High four bits first, then the low four: a space, 0x20, gives "20".
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

namespace {

// One list for the whole process, in the order of reading. A file that is read twice is listed
// twice.
std::vector<std::string>& FilesRead() {
  static auto* files = new std::vector<std::string>;
  return *files;
}

}  // namespace

// Refers to the live list, so it also shows files read after the call.
const std::vector<std::string>& InputFilesRead() { return FilesRead(); }

bool ReadInputFile(const std::string& path, std::string* text,
                   std::string* error) {
  // Emptied here and again on failure, so a caller does not see part of a file.
  text->clear();
  // Not blocking: opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string too_large = path + " is larger than " +
                                std::to_string(kMaxInputFileBytes >> 20) +
                                " MiB, the most pellucid-host reads";
  std::string problem;
  struct stat info;
  // Asks about the open descriptor, not the path, so the file that is checked is the one that is
  // read.
  if (fstat(fd, &info) != 0) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = path + " is a directory, not a file";
  } else if (!S_ISREG(info.st_mode)) {
    problem = path + " is not a regular file (a FIFO, a device or a socket)";
  } else if (info.st_size > static_cast<off_t>(kMaxInputFileBytes)) {
    problem = too_large;
  }
  char chunk[64 * 1024];
  // Skipped when the checks above found a problem. Otherwise it ends at the end of the file, on a
  // read error or when the size limit is passed.
  while (problem.empty()) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal has failed at nothing and is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = "cannot read " + path + ": " + std::strerror(errno);
    if (got <= 0) break;
    text->append(chunk, static_cast<size_t>(got));
    // It may have grown since fstat.
    if (text->size() > kMaxInputFileBytes) problem = too_large;
  }
  // All outcomes after a successful open come through here, so the descriptor is closed once.
  close(fd);
  if (problem.empty()) {
    // Files that could not be read completely are not recorded.
    FilesRead().push_back(path);
    return true;
  }
  *error = problem;
  text->clear();
  return false;
}

// Reads the whole file and converts it to UTF-16. A file that was read but is not UTF-8 fails
// here, yet stays in the list of files read.
bool ReadScriptFile(const std::string& path, std::u16string* script,
                    std::string* error) {
  std::string text;
  if (!ReadInputFile(path, &text, error)) return false;
  if (!FromUtf8(text, script)) {
    *error = path + " is not UTF-8 text";
    return false;
  }
  return true;
}

namespace {

// A route of "routes": which URLs ("url", "prefix" or "regex" with
// "flags"), "method", and the answer ("status", "headers", "body" or "file").
bool ParseRoute(const Json& object, const std::string& where,
                const std::string& base_dir, FetchRoute* route,
                std::string* error) {
  if (!object.is_object()) {
    *error = where + ": expected an object";
    return false;
  }
  Fields f(object, where, error);
  if (!f.Only({"url", "prefix", "regex", "flags", "method", "status",
               "headers", "body", "file"})) {
    return false;
  }
  if (f.Has("url") + f.Has("prefix") + f.Has("regex") != 1) {
    return f.FailHere("expected exactly one of \"url\", \"prefix\" and \"regex\"");
  }
  std::u16string text;
  if (f.Has("url")) {
    if (!f.Text("url", &text)) return false;
    // A rule without answers serves as the URL matcher, so routes match just as queries do.
    route->url = QueryRule::Exact(std::move(text), {});
  } else if (f.Has("prefix")) {
    if (!f.Text("prefix", &text)) return false;
    route->url = QueryRule::Prefix(std::move(text), {});
  } else {
    std::string flags;
    std::string regex_error;
    if (!f.Text("regex", &text) || !f.String("flags", &flags)) return false;
    if (!QueryRule::Regex(std::move(text), flags, {}, &route->url,
                          &regex_error)) {
      return f.Fail("regex", regex_error);
    }
  }
  if (f.Has("flags") && !f.Has("regex")) {
    return f.Fail("flags", "only a \"regex\" has flags");
  }
  route->url.set_name(where);
  // Both fields are optional, and what FetchRoute starts with stands when they are absent. An
  // empty method is refused.
  if (!f.String("method", &route->method, false, true) ||
      !f.Int("status", &route->answer.status, 200, 599,
             " (an HTTP status a page's Response can have: 200 to 599)")) {
    return false;
  }
  if (f.Has("headers")) {
    const Json& headers = f["headers"];
    if (!headers.is_object()) {
      return f.Fail("headers", "expected an object of names and values");
    }
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (!it.value().is_string()) {
        return f.Fail("headers", "the value of " + Quoted(it.key()) +
                                     " is not a string");
      }
      // Headers are appended in document order.
      route->answer.headers.emplace_back(it.key(), it.value().get<std::string>());
    }
  }
  if (f.Has("body") && f.Has("file")) {
    return f.FailHere("expected one of \"body\" and \"file\"");
  }
  if (f.Has("body")) return f.Text("body", &route->answer.body);
  if (f.Has("file")) {
    std::string file;
    std::string read_error;
    if (!f.String("file", &file, true, true)) return false;
    if (file[0] != '/' && !base_dir.empty()) file = base_dir + "/" + file;
    // Decoded like a script, so a body file has to be UTF-8 text.
    if (!ReadScriptFile(file, &route->answer.body, &read_error)) {
      return f.Fail("file", read_error);
    }
  }
  return true;
}

// The "rules" and "routes" of a scenario or of an answer document.
bool ParseAnswers(Fields& top, const std::string& base_dir,
                  Scenario* scenario, std::string* error) {
  if (top.Has("rules")) {
    const Json& rules = top["rules"];
    if (!rules.is_array()) return top.Fail("rules", "expected a list");
    for (size_t i = 0; i < rules.size(); ++i) {
      // Numbered from 1 within the document, which is also the name the rule gets for run-time
      // messages.
      const std::string where = "rule " + std::to_string(i + 1);
      if (!rules[i].is_object()) {
        *error = where + ": expected an object";
        return false;
      }
      Fields f(rules[i], where, error);
      QueryRule rule;
      if (!f.Only(RuleFields()) || !ParseRule(rules[i], f, &rule, error)) {
        return false;
      }
      // Appended, not replaced: rules are tried in order, so those already in the scenario come
      // first.
      scenario->rules.push_back(std::move(rule));
    }
  }
  if (top.Has("routes")) {
    const Json& routes = top["routes"];
    if (!routes.is_array()) return top.Fail("routes", "expected a list");
    for (size_t i = 0; i < routes.size(); ++i) {
      FetchRoute route;
      if (!ParseRoute(routes[i], "route " + std::to_string(i + 1), base_dir,
                      &route, error)) {
        return false;
      }
      scenario->routes.push_back(std::move(route));
    }
  }
  return true;
}

}  // namespace

// Adds to the scenario it is given instead of clearing it, unlike ParseScenario. If a later entry
// is wrong, the rules and routes read before it remain.
bool ParseAnswerDocument(const std::string& document,
                         const std::string& base_dir, Scenario* scenario,
                         std::string* error) {
  Json root;
  if (!ParseStrict(document, &root, error)) return false;
  if (!root.is_object()) {
    *error = "expected a JSON object with \"rules\" or \"routes\"";
    return false;
  }
  Fields top(root, "the rules", error);
  return top.Only({"rules", "routes"}) &&
         ParseAnswers(top, base_dir, scenario, error);
}

bool ParseScenario(const std::string& document, const std::string& base_dir,
                   Scenario* scenario, std::string* error) {
  *scenario = Scenario();
  Json root;
  if (!ParseStrict(document, &root, error)) return false;
  if (!root.is_object()) {
    *error = "expected a JSON object with \"steps\"";
    return false;
  }
  Fields top(root, "scenario", error);
  if (!top.Only({"process", "exit_code", "rules", "routes", "pages",
                 "steps"}) ||
      !top.String("process", &scenario->process_type, false, true) ||
      !top.Int("exit_code", &scenario->exit_code, INT_MIN, kMaxExitCode,
               " (a process's exit status has 8 bits; a negative code "
               "ends up as 0)")) {
    return false;
  }
  if (!ParseAnswers(top, base_dir, scenario, error)) return false;
  Checker checker(scenario, error);
  if (top.Has("pages")) {
    const Json& pages = top["pages"];
    if (!pages.is_array() || pages.empty()) {
      return top.Fail("pages", "expected a list of page files");
    }
    std::vector<std::string> paths;
    for (const Json& page : pages) {
      if (!page.is_string() || page.get<std::string>().empty()) {
        return top.Fail("pages", "expected a list of page files");
      }
      std::string path = page.get<std::string>();
      // Page paths get a leading "./" or base_dir and are then made absolute, because they end up
      // in file URLs.
      if (path[0] != '/') path = (base_dir.empty() ? "." : base_dir) + "/" + path;
      char resolved[PATH_MAX];
      paths.push_back(realpath(path.c_str(), resolved) ? resolved : path);
    }
    // Built separately because PagesScenario clears its output, which would lose the process type,
    // rules and routes read above. Just the steps and frame names are taken over.
    Scenario pages_scenario;
    std::string page_error;
    if (!PagesScenario(paths, &pages_scenario, &page_error)) {
      return top.Fail("pages", page_error);
    }
    scenario->steps = std::move(pages_scenario.steps);
    scenario->frame_names = std::move(pages_scenario.frame_names);
    // Tells the checker about frames that no step of the document creates, so that "steps" can use
    // "main" and "child1".
    checker.AddPageFrames(paths.size());
  } else if (!top.Has("steps")) {
    return top.Fail("steps", "missing (expected a list, or \"pages\")");
  }
  // "steps" may be left out next to "pages"; the pages' own steps are then the whole run.
  const Json steps = top.Has("steps") ? top["steps"] : Json::array();
  if (!steps.is_array()) return top.Fail("steps", "expected a list");
  if (scenario->process_type != "renderer" &&
      (!steps.empty() || top.Has("pages"))) {
    return top.Fail(top.Has("pages") ? "pages" : "steps",
                    "a " + Quoted(scenario->process_type) +
                        " sub-process has no browsers or frames: leave the "
                        "steps empty");
  }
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
  // Held back until the frames and contexts have been added.
  std::vector<ScenarioStep> runs;
  ScenarioStep browser;
  browser.action = Action::kCreateBrowser;
  browser.label = "create_browser";
  scenario->steps.push_back(browser);
  for (size_t i = 0; i < page_paths.size(); ++i) {
    const std::string& path = page_paths[i];
    const std::string name = i == 0 ? "main" : "child" + std::to_string(i);
    // Ids count from 1 in page order. Checker::AddPageFrames repeats this numbering, so the two
    // must change together.
    const int64_t frame_id = static_cast<int64_t>(i) + 1;
    const bool html = IsHtmlPage(path);
    ScenarioStep frame;
    frame.action = Action::kCreateFrame;
    frame.label = "frame " + Quoted(name) + " for " + path;
    frame.frame_id = frame_id;
    frame.parent_frame_id = i == 0 ? 0 : 1;
    frame.name = name;
    frame.url = html ? FileUrl(path) : "file://" + path;
    scenario->steps.push_back(frame);
    scenario->frame_names[{1, frame_id}] = name;

    ScenarioStep run;
    run.action = html ? Action::kLoad : Action::kRun;
    run.label = "page " + path + " (frame " + Quoted(name) + ")";
    run.frame_id = frame_id;
    run.url = html ? frame.url : path;
    if (html) {
      // Read here for the early error; the renderer reads it again.
      std::string text;
      if (!ReadInputFile(path, &text, error)) return false;
    } else if (!ReadScriptFile(path, &run.script, error)) {
      return false;
    }
    runs.push_back(std::move(run));
  }
  for (size_t i = 0; i < page_paths.size(); ++i) {
    if (IsHtmlPage(page_paths[i])) continue;  // the load makes its context
    ScenarioStep context;
    context.action = Action::kCreateContext;
    context.label = "the script context of " + page_paths[i];
    context.frame_id = static_cast<int64_t>(i) + 1;
    scenario->steps.push_back(context);
  }
  // Pages start in the order given, whether they are loaded or run.
  for (ScenarioStep& run : runs) scenario->steps.push_back(std::move(run));
  return true;
}

}  // namespace host
}  // namespace cef_standin
