// Fuzzes the script bridge with real script in the in-process simulated
// renderer: the product on CEF's wrapper, in a renderer of libcef.so that it
// meets only at CEF's C API, so that every call, its values, its frame and
// its message cross both sides of CEF's glue. The input bytes are decoded
// into one call of a bridge function (or of a function of another name
// served by the same handler), from the main frame or a cross-origin child
// frame, with arguments built from a small grammar of script values: int32
// and uint32 edges, doubles, -0, NaN, strings with lone surrogates and of a
// mebibyte, nested objects and arrays, getters that count, throw or change
// kind from lookup to lookup, proxies, symbols, BigInts, functions, dates,
// missing and extra arguments.
//
// Checked against what the message catalogue allows: the call either sent
// exactly one well-formed message of the function's layout through the
// caller's frame and returned undefined, or sent nothing and threw an Error
// with one of the function's error texts. Where the grammar knows every
// value the call reads (no getter, no proxy), the message's entries must be
// exactly the ones CEF's conversions give. Nothing else reaches the host,
// except for a member that could not be read: its getter's (or proxy
// trap's) exception, reported as CEF reports one (a console line
// "Uncaught ..." and the uncaught exception, through the caller's frame).
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/renderer_app.h"
#include "bridge/script_bridge_handler.h"
#include "renderer/query_router_delegate.h"
#include "testing/libcef_renderer.h"
#include "testing/recorded_output.h"

namespace {

using cef_standin::Entries;
using cef_standin::Entry;
using cef_standin::LibcefRenderer;
using cef_standin::RecordedOutput;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kChildFrame = 11;  // another origin than its parent
constexpr int kMaxDepth = 3;
// Reload both frames every so many calls: the bridge is registered again,
// and the engine's collections after releases keep the fuzzer's memory flat
// (a document that lives for thousands of calls piles up garbage faster
// than the engine's own schedule collects it).
constexpr int kCallsPerDocument = 20;

// Functions of other names that call the same handler: none may send.
const char* const kOtherNames[] = {
    "cef_notify_is_ready_",  "CEF_NOTIFY_IS_READY",
    "cef_execute_commanD",   "cef_apply_auto_siz",
    "cef_prepare_renderer ", "cef_check_browser_memory2",
};

// --- What the grammar knows of a value ---------------------------------------

struct Known {
  enum class Kind {
    kUnknown,    // a getter, a proxy: what a lookup yields is not known here
    kInt,        // int32 by value
    kUIntAbove,  // 2^31 .. 2^32 - 1
    kDouble,     // any other number
    kBool,
    kString,
    kUndefined,
    kNull,
    kObject,    // an object, array or function whose members are known
    kNoObject,  // a date, symbol or BigInt: not an object to CEF
  };
  Kind kind = Kind::kUnknown;
  double number = 0;
  bool boolean = false;
  std::u16string text;
  // For kObject: the members the bridge may read, as plain data properties.
  std::shared_ptr<Known> prop_name;  // null: no such member
  std::shared_ptr<Known> value;
};

struct Generated {
  std::string source;  // a script expression
  Known known;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  bool empty() const { return offset_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

std::string NumberSource(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0 && std::signbit(value)) return "-0";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return std::string("(") + buffer + ")";
}

Known Number(double value) {
  Known known;
  known.number = value;
  if (value >= -2147483648.0 && value <= 2147483647.0 &&
      value == std::floor(value) && !(value == 0 && std::signbit(value))) {
    known.kind = Known::Kind::kInt;
  } else if (value >= 2147483648.0 && value <= 4294967295.0 &&
             value == std::floor(value)) {
    known.kind = Known::Kind::kUIntAbove;
  } else {
    known.kind = Known::Kind::kDouble;
  }
  return known;
}

const double kNumbers[] = {
    0,           1,          -1,         3,          2147483647,
    -2147483648, 2147483648, 4294967295, 4294967296, -2147483649,
    2.5,         -0.0,       NAN,        INFINITY,   -INFINITY,
    1e100,       5e-324,     -1.5,       3000000000, 800,
};

// Strings as (script literal, code units).
struct StringCase {
  const char* source;
  std::u16string units;
};
const StringCase kStrings[] = {
    {"''", u""},
    {"'p'", u"p"},
    {"'propName'", u"propName"},
    {"'virtual_memory_check'", u"virtual_memory_check"},
    {"'\\uD800'", std::u16string(1, char16_t{0xd800})},
    {"'a\\uDC00b'", std::u16string{u'a', char16_t{0xdc00}, u'b'}},
    {"'\\uD83D\\uDE00'", std::u16string{char16_t{0xd83d}, char16_t{0xde00}}},
    {"'nul\\u0000end'", std::u16string(u"nul\0end", 7)},
    {"'\\u00e9t\\u00e9'", u"\u00e9t\u00e9"},
};

Generated GenerateValue(Reader& in, int depth, bool* used_big_string);

// A getter that answers the lookups of one member in turn.
std::string GetterSource(const std::vector<Generated>& answers, bool throws_at,
                         uint8_t throw_index) {
  std::string source = "get value() { var a = [";
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i) source += ", ";
    source += answers[i].source;
  }
  source += "]; var i = this.__n = (this.__n || 0) + 1; ";
  if (throws_at)
    source += "if (i == " + std::to_string(1 + throw_index % 6) +
              ") throw new Error('getter'); ";
  source += "return a[(i - 1) % a.length]; }";
  return source;
}

Generated GenerateObject(Reader& in, int depth, bool* used_big_string) {
  Generated out;
  out.known.kind = Known::Kind::kObject;
  const uint8_t shape = in.Byte();
  std::string members;
  // propName: absent, plain or a getter that throws.
  switch (shape & 3) {
    case 0:
      break;
    case 1:
    case 2: {
      Generated name = GenerateValue(in, depth + 1, used_big_string);
      members += "propName: " + name.source;
      out.known.prop_name = std::make_shared<Known>(name.known);
      break;
    }
    case 3:
      members += "get propName() { throw 1; }";
      out.known.kind = Known::Kind::kUnknown;
      break;
  }
  // value: absent, plain, or a getter of one to three answers.
  const uint8_t value_shape = (shape >> 2) & 3;
  if (value_shape != 0 && !members.empty()) members += ", ";
  if (value_shape == 1 || value_shape == 2) {
    Generated value = GenerateValue(in, depth + 1, used_big_string);
    members += "value: " + value.source;
    out.known.value = std::make_shared<Known>(value.known);
  } else if (value_shape == 3) {
    std::vector<Generated> answers;
    const int count = 1 + in.Byte() % 3;
    for (int i = 0; i < count; ++i)
      answers.push_back(GenerateValue(in, depth + 1, used_big_string));
    members += GetterSource(answers, shape & 0x10, in.Byte());
    out.known.kind = Known::Kind::kUnknown;
  }
  if (shape & 0x20) {
    Generated extra = GenerateValue(in, depth + 1, used_big_string);
    members +=
        std::string(members.empty() ? "" : ", ") + "extra: " + extra.source;
  }
  // Without a prototype, getters kept as getters.
  out.source = (shape & 0x40) ? "Object.setPrototypeOf({" + members + "}, null)"
                              : "({" + members + "})";
  return out;
}

Generated GenerateValue(Reader& in, int depth, bool* used_big_string) {
  Generated out;
  const uint8_t choice = in.Byte();
  const uint8_t pick = in.Byte();
  switch (depth >= kMaxDepth ? choice % 8 : choice % 20) {
    case 0:
    case 1: {
      const double value =
          kNumbers[pick % (sizeof kNumbers / sizeof *kNumbers)];
      out.source = NumberSource(value);
      out.known = Number(value);
      break;
    }
    case 2: {
      const double value = static_cast<int8_t>(pick);
      out.source = NumberSource(value);
      out.known = Number(value);
      break;
    }
    case 3:
      out.source = (pick & 1) ? "true" : "false";
      out.known.kind = Known::Kind::kBool;
      out.known.boolean = pick & 1;
      break;
    case 4:
      out.source = (pick & 1) ? "null" : "undefined";
      out.known.kind =
          (pick & 1) ? Known::Kind::kNull : Known::Kind::kUndefined;
      break;
    case 5: {
      const StringCase& s =
          kStrings[pick % (sizeof kStrings / sizeof *kStrings)];
      out.source = s.source;
      out.known.kind = Known::Kind::kString;
      out.known.text = s.units;
      break;
    }
    case 6: {
      // A string of arbitrary code units.
      std::u16string units;
      out.source = "String.fromCharCode(";
      const int count = pick % 6;
      for (int i = 0; i < count; ++i) {
        const char16_t unit =
            static_cast<char16_t>(in.Byte() | (in.Byte() << 8));
        units.push_back(unit);
        out.source += (i ? ", " : "") + std::to_string(unit);
      }
      out.source += ")";
      out.known.kind = Known::Kind::kString;
      out.known.text = units;
      break;
    }
    case 7:
      switch (pick % 4) {
        case 0:
          out.source = "Symbol('s')";
          break;
        case 1:
          out.source = "(-12345678901234567890n)";
          break;
        case 2:
          out.source = "new Date(0)";
          break;
        case 3:
          out.source = "Symbol.iterator";
          break;
      }
      out.known.kind = Known::Kind::kNoObject;
      break;
    case 8:
      if (!*used_big_string) {
        // One mebibyte string per call at most, to keep runs fast.
        *used_big_string = true;
        out.source = "'\\uD800'.repeat(1 << 20)";
        out.known.kind = Known::Kind::kString;
        out.known.text = std::u16string(1 << 20, char16_t{0xd800});
      } else {
        out.source = "'big'";
        out.known.kind = Known::Kind::kString;
        out.known.text = u"big";
      }
      break;
    case 9:
    case 10:
    case 11:
      out = GenerateObject(in, depth, used_big_string);
      break;
    case 12: {
      out.source = "[";
      const int count = pick % 4;
      for (int i = 0; i < count; ++i)
        out.source += (i ? ", " : "") +
                      GenerateValue(in, depth + 1, used_big_string).source;
      out.source += "]";
      out.known.kind = Known::Kind::kObject;  // no propName, no value
      break;
    }
    case 13:
      out.source = "(function f() { return 1; })";
      out.known.kind = Known::Kind::kObject;
      break;
    case 14: {
      // A proxy that answers every lookup with one value.
      Generated answer = GenerateValue(in, depth + 1, used_big_string);
      out.source = "new Proxy({}, {get() { return " + answer.source + "; }})";
      out.known.kind = Known::Kind::kUnknown;
      break;
    }
    case 15:
      out.source = "new Proxy({}, {get() { throw new Error('trap'); }})";
      out.known.kind = Known::Kind::kUnknown;
      break;
    case 16:
      out.source =
          "(function () { var r = Proxy.revocable({}, {}); "
          "r.revoke(); return r.proxy; })()";
      out.known.kind = Known::Kind::kUnknown;
      break;
    case 17: {
      // A getter-backed member that changes kind on each lookup.
      std::vector<Generated> answers;
      for (int i = 0; i < 3; ++i)
        answers.push_back(GenerateValue(in, depth + 1, used_big_string));
      out.source =
          "({propName: 'p', " + GetterSource(answers, pick & 1, pick) + "})";
      out.known.kind = Known::Kind::kUnknown;
      break;
    }
    case 18:
      out.source = "new Number(" + std::to_string(pick) + ")";
      out.known.kind = Known::Kind::kObject;
      break;
    default:
      out.source = "({toString() { throw 1; }, valueOf() { throw 2; }})";
      out.known.kind = Known::Kind::kObject;
      break;
  }
  return out;
}

// --- The expected outcome ----------------------------------------------------

bool IsObject(const Known& known) {
  return known.kind == Known::Kind::kObject ||
         known.kind == Known::Kind::kUnknown;
}

// The entry CefV8Value's getters give for a known value, by setter.
int IntOf(const Known& known) {
  if (known.kind == Known::Kind::kInt) return static_cast<int>(known.number);
  if (known.kind == Known::Kind::kUIntAbove)
    return static_cast<int>(static_cast<uint32_t>(known.number));
  return 0;
}

std::u16string StringOf(const Known& known) {
  return known.kind == Known::Kind::kString ? known.text : std::u16string();
}

[[noreturn]] void Fail(const std::string& what, const std::string& script,
                       const std::string& detail) {
  std::fprintf(stderr,
               "bridge fuzzer: %s\n  script: %.2000s\n  detail: %.2000s\n",
               what.c_str(), script.c_str(), detail.c_str());
  std::abort();
}

std::string Describe(const RecordedOutput& sink) {
  std::string text;
  for (const cef_standin::SentMessage& message : sink.messages()) {
    std::ostringstream out;
    out << message.name << " frame " << message.frame_id << " [";
    for (const Entry& entry : message.args) {
      if (entry.type == VTYPE_STRING && entry.string_value.size() > 40) {
        out << "{string of " << entry.string_value.size() << "} ";
      } else {
        out << entry << " ";
      }
    }
    out << "]\n";
    text += out.str();
  }
  return text;
}

// Installs functions of other names, served by the bridge handler, in every
// new context.
class OtherNamesDelegate : public pellucid::RendererDelegate {
 public:
  // The app's bridge handler; the app calls the delegate only while it
  // has one.
  CefV8Handler* bridge_handler = nullptr;

  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    CefRefPtr<CefV8Handler> handler = bridge_handler;
    context->Enter();
    for (const char* name : kOtherNames) {
      context->GetGlobal()->SetValue(name,
                                     CefV8Value::CreateFunction(name, handler),
                                     V8_PROPERTY_ATTRIBUTE_NONE);
    }
    context->Exit();
  }

 private:
  IMPLEMENT_REFCOUNTING(OtherNamesDelegate);
};

CefRefPtr<pellucid::RendererApp> MakeApp() {
  pellucid::RendererDelegateSet delegates;
  pellucid::AddRendererDelegates(delegates);
  CefRefPtr<OtherNamesDelegate> other_names = new OtherNamesDelegate();
  delegates.insert(other_names);
  CefRefPtr<pellucid::RendererApp> app =
      pellucid::RendererApp::CreateForTesting(delegates);
  other_names->bridge_handler = app->bridge_handler_for_testing();
  return app;
}

struct Renderer {
  Renderer() : renderer(MakeApp(), LibcefRenderer::kRecord) {
    if (!renderer.started() || !renderer.AddBrowser(kBrowser) ||
        !renderer.AddFrame(kBrowser, kMainFrame, 0, "main",
                           "https://app.example/") ||
        !renderer.AddFrame(kBrowser, kChildFrame, kMainFrame, "child",
                           "https://elsewhere.example/frame.html")) {
      Fail("the renderer did not open the page", "", "");
    }
    Reload();
  }
  void Reload() {
    if (!renderer.Reload(kMainFrame) || !renderer.Reload(kChildFrame))
      Fail("a reload failed", "", "");
    calls = 0;
  }

  LibcefRenderer renderer;
  int calls = 0;
};

Renderer* g_renderer = nullptr;

void CheckLayout(int function, const cef_standin::SentMessage& message,
                 const std::string& script, const std::string& detail) {
  const Entries& args = message.args;
  auto is = [&](size_t i, CefValueType type) {
    return i < args.size() && args[i].type == type;
  };
  bool ok = false;
  switch (function) {
    case 0:
      ok = message.name == "cef_notify_is_ready" && args.empty();
      break;
    case 1:
      ok = message.name == "cef_notify_on_property_change" &&
           is(0, VTYPE_STRING) &&
           (args.size() == 1 ||
            (args.size() == 2 && (is(1, VTYPE_INT) || is(1, VTYPE_BOOL) ||
                                  is(1, VTYPE_DOUBLE) || is(1, VTYPE_STRING))));
      break;
    case 2:
      ok = message.name == "cef_execute_command" && args.size() == 1 &&
           is(0, VTYPE_STRING);
      break;
    case 3:
      ok = message.name == "cef_apply_auto_size" && args.size() == 4 &&
           is(0, VTYPE_INT) && is(1, VTYPE_INT) && is(2, VTYPE_INT) &&
           is(3, VTYPE_INT);
      break;
    case 4:
      ok = message.name == "cef_prepare_renderer" && args.size() == 1 &&
           is(0, VTYPE_INT) && args[0].int_value == static_cast<int>(getpid());
      break;
    case 5:
      ok = message.name == "cef_notify_on_property_change" &&
           args.size() == 2 && is(0, VTYPE_STRING) &&
           args[0].string_value == u"virtual_memory_check" &&
           is(1, VTYPE_INT) && args[1].int_value >= 0;
      break;
  }
  if (!ok) Fail("a message outside the function's layout", script, detail);
}

// The exact entries for a call whose every read value is known, or nothing
// when some are not (or the call must fail).
std::optional<Entries> ExactEntries(int function,
                                    const std::vector<Generated>& args) {
  switch (function) {
    case 2:
      return Entries{Entry::String(StringOf(args[0].known))};
    case 3: {
      Entries entries;
      for (int i = 0; i < 4; ++i)
        entries.push_back(Entry::Int(IntOf(args[i].known)));
      return entries;
    }
    case 1: {
      const Known& change = args[0].known;
      if (change.kind != Known::Kind::kObject) return std::nullopt;
      Entries entries;
      entries.push_back(Entry::String(
          change.prop_name ? StringOf(*change.prop_name) : std::u16string()));
      if (!change.value) return entries;
      const Known& value = *change.value;
      switch (value.kind) {
        case Known::Kind::kUnknown:
          return std::nullopt;
        case Known::Kind::kInt:
          entries.push_back(Entry::Int(static_cast<int>(value.number)));
          break;
        case Known::Kind::kUIntAbove:
        case Known::Kind::kDouble:
          entries.push_back(Entry::Double(value.number));
          break;
        case Known::Kind::kBool:
          entries.push_back(Entry::Bool(value.boolean));
          break;
        case Known::Kind::kString:
          entries.push_back(Entry::String(value.text));
          break;
        default:
          break;  // none of the four kinds: the name alone
      }
      return entries;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Renderer* const renderer = [] {
    g_renderer = new Renderer();
    // Registered after the engine's own exit handler, so it runs first: the
    // renderer and its engine are torn down before the leak check at exit.
    std::atexit([] { delete g_renderer; });
    return g_renderer;
  }();
  if (++renderer->calls > kCallsPerDocument) renderer->Reload();

  Reader in(data, size);
  const uint8_t header = in.Byte();
  const int64_t frame = (header & 0x80) ? kChildFrame : kMainFrame;
  const int choice = header % 8;  // 0-5 the six functions, 6-7 other names
  const bool other_name = choice >= 6;
  const std::string name =
      other_name
          ? kOtherNames[in.Byte() % (sizeof kOtherNames / sizeof *kOtherNames)]
          : pellucid::kBridgeFunctionNames[choice];
  const int argc = in.Byte() % 7;
  bool used_big_string = false;
  std::vector<Generated> args;
  // Property changes mostly get an object to read members from.
  for (int i = 0; i < argc; ++i) {
    if (choice == 1 && i == 0 && (in.Byte() & 3) != 0) {
      args.push_back(GenerateObject(in, 1, &used_big_string));
    } else {
      args.push_back(GenerateValue(in, 1, &used_big_string));
    }
  }

  // Other names are reached as properties: some are not identifiers.
  std::string call = (other_name ? "globalThis['" + name + "']" : name) + "(";
  for (int i = 0; i < argc; ++i) call += (i ? ", " : "") + args[i].source;
  call += ")";
  const std::string script =
      "(function () { var r; try { r = 'returned ' + typeof " + call +
      "; } catch (e) { r = (e instanceof Error ? 'Error: ' : 'not an Error: ')"
      " + e.message; } return r; })()";

  renderer->renderer.output().Clear();
  std::u16string value;
  std::u16string exception;
  const bool ran =
      renderer->renderer.Run(frame, CefString(script).ToString16(), "fuzz.js",
                             &exception, &value);
  const std::string outcome = CefString(value).ToString();
  const RecordedOutput& sink = renderer->renderer.output();
  const std::string detail = outcome + "\n" + Describe(sink);
  if (!ran)
    Fail("the script itself failed", script, CefString(exception).ToString());
  // A lookup that threw is reported, once, as CEF's verbose TryCatch does;
  // nothing else may be.
  const bool lookup_threw =
      choice == 1 &&
      outcome.rfind("Error: cef_notify_on_property_change: could not read ",
                    0) == 0;
  if (lookup_threw) {
    if (sink.exceptions().size() != 1 || sink.console().size() != 1 ||
        sink.console()[0].text != u"Uncaught " + sink.exceptions()[0].message ||
        sink.exceptions()[0].frame_id != frame ||
        sink.console()[0].frame_id != frame) {
      Fail("a lookup that threw, not reported once", script, detail);
    }
  } else if (!sink.exceptions().empty() || !sink.console().empty()) {
    Fail("an uncaught exception or a console line", script, detail);
  }

  if (other_name) {
    if (outcome != "returned undefined" || !sink.messages().empty())
      Fail("a function of another name did something", script, detail);
    return 0;
  }

  if (outcome.rfind("Error: ", 0) == 0) {
    if (!sink.messages().empty()) Fail("sent and threw", script, detail);
    const std::string text = outcome.substr(7);
    bool known_text = false;
    switch (choice) {
      case 1:
        known_text =
            text ==
                "cef_notify_on_property_change: expected an object "
                "{propName, value} as argument 0" ||
            text == "cef_notify_on_property_change: could not read propName" ||
            text == "cef_notify_on_property_change: could not read value" ||
            text ==
                "cef_notify_on_property_change: value changed while it was "
                "read";
        // Only a call without a readable object may fail for it.
        if (text.find("expected an object") != std::string::npos && argc > 0 &&
            IsObject(args[0].known))
          Fail("an object refused", script, detail);
        if (text.find("could not read") != std::string::npos && argc > 0 &&
            args[0].known.kind == Known::Kind::kObject)
          Fail("a plain object's members refused", script, detail);
        break;
      case 2:
        known_text = text ==
                         "cef_execute_command: expected a command string as "
                         "argument 0" &&
                     argc == 0;
        break;
      case 3:
        known_text = argc < 4 && text ==
                                     "cef_apply_auto_size: expected 4 "
                                     "arguments, got " +
                                         std::to_string(argc);
        break;
      case 5:
        known_text = text ==
                     "cef_check_browser_memory: the memory status could not "
                     "be read";
        break;
    }
    if (!known_text) Fail("an unexpected error", script, detail);
    return 0;
  }

  if (outcome != "returned undefined")
    Fail("an unexpected return", script, detail);
  if (sink.messages().size() != 1)
    Fail("not exactly one message", script, detail);
  const cef_standin::SentMessage& message = sink.messages()[0];
  if (message.frame_id != frame || message.browser_id != kBrowser ||
      message.target != PID_BROWSER) {
    Fail("not sent through the caller's frame", script, detail);
  }
  CheckLayout(choice, message, script, detail);

  // Calls that had to fail did not.
  if ((choice == 2 && argc == 0) || (choice == 3 && argc < 4) ||
      (choice == 1 && (argc == 0 || !IsObject(args[0].known)))) {
    Fail("a call without what it reads was sent", script, detail);
  }
  if (std::optional<Entries> exact = ExactEntries(choice, args)) {
    if (*exact != message.args) Fail("wrong entries", script, detail);
  }
  return 0;
}
