// CEF's V8 API on SpiderMonkey, exercised with real script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_v8.h"
#include "runtime/script/script_engine.h"

namespace cef_standin {
namespace {

// Runs script and CEF handles against each other and checks what each side sees. A V8Test starts
// with an engine, a host that records what is reported to it, and one context. Script goes in
// through Run, which gives text and lets promise jobs finish, or through Eval, which gives a live
// handle and leaves jobs queued. Native calls go the other way: Install puts a function on a
// context's global and ProbeHandler records its calls. Objects and functions can be made just
// between Enter and Exit, so tests pair the two. What the host records piles up over a test until
// it is cleared.
class RecordingHost : public ScriptHost {
 public:
  void OnConsoleMessage(CefRefPtr<CefV8Context> context,
                        const std::u16string& text) override {
    console.push_back(text);
  }
  void OnUncaughtException(CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override {
    // Keeps the message and drops the context and the trace. The text has no "Uncaught " in front,
    // unlike the console line for the same exception.
    uncaught.push_back(exception->GetMessage().ToString16());
  }
  std::vector<std::u16string> console;
  std::vector<std::u16string> uncaught;
};

// Records each call and answers as told.
class ProbeHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    names.push_back(name.ToString());
    // Copying the list keeps a reference to each argument handle, so a test can still read them
    // after the script call has returned.
    last_arguments = arguments;
    // Has to be asked for during the call: once script has returned there is no current context.
    current_contexts.push_back(CefV8Context::GetCurrentContext());
    if (on_execute) on_execute(arguments);
    // With no answer set, retval stays as it came and script sees undefined.
    if (answer) retval = answer;
    // Set on each call, whatever `handled` says. An empty text means no exception, and a test can
    // combine a text with an answer or with handled = false to see which one wins.
    exception = exception_text;
    return handled;
  }

  std::vector<std::string> names;
  CefV8ValueList last_arguments;
  std::vector<CefRefPtr<CefV8Context>> current_contexts;
  // Runs inside the native call, while the script's frames are still on the stack and its context
  // is current.
  std::function<void(const CefV8ValueList&)> on_execute;
  CefRefPtr<CefV8Value> answer;
  CefString exception_text;
  bool handled = true;

  IMPLEMENT_REFCOUNTING(ProbeHandler);
};

// Enters a context for its own lifetime.
class ScopedEnter {
 public:
  // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and can't be
  // used in a constructor or destructor.
  explicit ScopedEnter(CefRefPtr<CefV8Context> context) : context_(context) {
    EXPECT_TRUE(context_->Enter());
  }
  ~ScopedEnter() { EXPECT_TRUE(context_->Exit()); }

 private:
  CefRefPtr<CefV8Context> context_;
};

class V8Test : public ::testing::Test {
 protected:
  V8Test() : engine_(&host_) {
    context_ = engine_.CreateContext(nullptr, nullptr);
  }

  // The completion value of `code` in `context`, as a CefV8Value.
  CefRefPtr<CefV8Value> Eval(const std::string& code,
                             CefRefPtr<CefV8Context> context = nullptr) {
    if (!context) context = context_;
    CefRefPtr<CefV8Value> value;
    CefRefPtr<CefV8Exception> exception;
    // A failure is recorded but doesn't stop the test: `value` is returned as the call left it, so
    // callers that go on to dereference a doubtful result check it first.
    EXPECT_TRUE(context->Eval(code, "test.js", 1, value, exception))
        << code << ": "
        << (exception ? exception->GetMessage().ToString() : "");
    return value;
  }
  // Gives the completion value as text, or "threw " and the exception's text, so one string
  // comparison covers success and failure: `1 + 1` gives "2" and `throw 5` gives "threw 5". Tests
  // use `typeof` where the text alone wouldn't tell undefined from a string.
  std::u16string Run(const std::string& code,
                     CefRefPtr<CefV8Context> context = nullptr) {
    const ScriptOutcome outcome = engine_.Run(
        context ? context : context_, CefString(code).ToString16(), "test.js");
    return outcome.ok ? outcome.value : u"threw " + outcome.exception;
  }
  void Install(const std::string& name, CefRefPtr<CefV8Handler> handler,
               CefRefPtr<CefV8Context> context = nullptr) {
    if (!context) context = context_;
    // CreateFunction gives null outside a context, so the target is entered first. A failed ASSERT
    // returns from Install alone; the calling test goes on.
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(name, handler);
    ASSERT_TRUE(function);
    // The name serves twice: as the function's own name, which the handler is given on each call,
    // and as the global property that script calls it by.
    EXPECT_TRUE(context->GetGlobal()->SetValue(name, function,
                                               V8_PROPERTY_ATTRIBUTE_NONE));
    ASSERT_TRUE(context->Exit());
  }

  // The order of these members matters. The engine is given the host's address, so the host has to
  // be built before it and destroyed after it; the context comes last because the engine makes it.
  RecordingHost host_;
  ScriptEngine engine_;
  CefRefPtr<CefV8Context> context_;
};

// One script and what its handle must answer. Most of the Is... expectations are worked out from
// `kind`; the number fields stay 0 for a value that isn't a number, since the getters then give 0.
struct KindCase {
  const char* script;
  const char* kind;  // one of: undefined null bool int double string object
                     // array function date invalid
  bool is_int;       // IsInt and IsUInt
  // Also gives the expected unsigned value, through the same bits: -1 here stands for 4294967295
  // there.
  int32_t int_value;
  double double_value;
};

TEST_F(V8Test, ValuesAreClassifiedWhenWrapped) {
  // The rows sit on the edges of the integer range, which runs from -2147483648 to 4294967295; one
  // step past either end is a double. The spelling doesn't matter, so 3.0 is an integer, but -0 is
  // a double because an integer can't hold its sign.
  const KindCase kCases[] = {
      {"undefined", "undefined", false, 0, 0},
      {"null", "null", false, 0, 0},
      {"true", "bool", false, 0, 0},
      {"3", "int", true, 3, 3},
      {"3.0", "int", true, 3, 3},
      {"-0", "double", false, 0, -0.0},
      {"2.5", "double", false, 0, 2.5},
      {"2147483647", "int", true, 2147483647, 2147483647.0},
      {"-2147483648", "int", true, INT32_MIN, -2147483648.0},
      // Unsigned 32-bit integers count as integers too: the int getter
      // gives their bits.
      {"2147483648", "int", true, INT32_MIN, 2147483648.0},
      {"4294967295", "int", true, -1, 4294967295.0},
      {"4294967296", "double", false, 0, 4294967296.0},
      {"-2147483649", "double", false, 0, -2147483649.0},
      {"NaN", "double", false, 0, std::numeric_limits<double>::quiet_NaN()},
      {"Infinity", "double", false, 0, std::numeric_limits<double>::infinity()},
      {"'s'", "string", false, 0, 0},
      {"({})", "object", false, 0, 0},
      {"[]", "array", false, 0, 0},
      {"(function f() {})", "function", false, 0, 0},
      {"new Date(0)", "date", false, 0, 0},
      {"Symbol('x')", "invalid", false, 0, 0},
      {"10n", "invalid", false, 0, 0},
  };
  for (const KindCase& c : kCases) {
    SCOPED_TRACE(c.script);
    CefRefPtr<CefV8Value> value = Eval(c.script);
    // Symbols and BigInts give a handle as well, not null; it is the handle that says it isn't
    // valid.
    ASSERT_TRUE(value);
    const std::string kind = c.kind;
    EXPECT_EQ(value->IsValid(), kind != "invalid");
    EXPECT_EQ(value->IsUndefined(), kind == "undefined");
    EXPECT_EQ(value->IsNull(), kind == "null");
    EXPECT_EQ(value->IsBool(), kind == "bool");
    EXPECT_EQ(value->IsInt(), c.is_int);
    EXPECT_EQ(value->IsUInt(), c.is_int);
    // Every number answers to IsDouble, so an integer is both IsInt and IsDouble.
    EXPECT_EQ(value->IsDouble(), kind == "int" || kind == "double");
    EXPECT_EQ(value->IsString(), kind == "string");
    EXPECT_EQ(value->IsDate(), kind == "date");
    // Arrays and functions are objects too, but a date isn't counted as one here.
    EXPECT_EQ(value->IsObject(),
              kind == "object" || kind == "array" || kind == "function");
    EXPECT_EQ(value->IsArray(), kind == "array");
    EXPECT_EQ(value->IsFunction(), kind == "function");
    EXPECT_EQ(value->GetIntValue(), c.int_value);
    // The cast wraps modulo 2^32, so INT32_MIN becomes 2147483648 and -1 becomes 4294967295.
    EXPECT_EQ(value->GetUIntValue(), static_cast<uint32_t>(c.int_value));
    // NaN isn't equal to itself, so EXPECT_EQ would fail on the right answer.
    if (std::isnan(c.double_value)) {
      EXPECT_TRUE(std::isnan(value->GetDoubleValue()));
    } else {
      EXPECT_EQ(value->GetDoubleValue(), c.double_value);
      // -0.0 == 0.0 holds, so without comparing the signs the -0 row would pass even if the sign
      // were lost.
      EXPECT_EQ(std::signbit(value->GetDoubleValue()),
                std::signbit(c.double_value));
    }
    // The getters don't convert between kinds.
    EXPECT_EQ(value->GetBoolValue(), kind == "bool");
    EXPECT_EQ(value->GetStringValue().empty(), kind != "string");
  }
}

TEST_F(V8Test, StringsKeepEveryCodeUnit) {
  CefRefPtr<CefV8Value> value = Eval("'a\\ud800b\\u00e9'");
  // Compared as UTF-16 because a lone surrogate such as d800 has no UTF-8 form. The literal is
  // split in two since a hex escape takes in every hex digit that follows, and the "b" would
  // become part of it.
  EXPECT_EQ(value->GetStringValue().ToString16(),
            u"a\xd800"
            u"b\u00e9");
  // An empty string reads just like the failure value of GetStringValue, so IsString is what tells
  // them apart.
  EXPECT_TRUE(Eval("''")->IsString());
}

// A string from script holds the engine's string and is read when asked:
// it must survive collection, reach another context as the same text, be
// refused off the engine's thread while it holds the engine's string, and
// keep its text (usable anywhere) once its context is gone.
TEST_F(V8Test, ScriptStringsAreReadWhenAskedAndKeepTheirTextAfterTheContext) {
  // Builds the same text as the script below: 7 units a thousand times and 4 more at the end, 7004
  // in all. It holds both a non-ASCII letter and a lone surrogate, so a narrowing or a UTF-8 round
  // trip would show.
  std::u16string expected;
  for (int i = 0; i < 1000; ++i) expected += u"long \u00e9 ";
  expected += u"end\xd800";
  CefRefPtr<CefV8Value> text = Eval(
      "(() => { let s = ''; for (let i = 0; i < 1000; i++) "
      "s += 'long \\u00e9 '; return s + 'end\\ud800'; })()");
  ASSERT_TRUE(text && text->IsString());
  CefRefPtr<CefV8Value> empty = Eval("''");
  ASSERT_TRUE(empty->IsString());
  EXPECT_TRUE(empty->GetStringValue().empty());
  // The script's local `s` is gone by now, so the handle is what has to keep the string through
  // the collection.
  engine_.CollectGarbageForTesting();
  EXPECT_EQ(text->GetStringValue().ToString16(), expected);
  // Read a second time, because the first read must leave the handle as usable as before.
  EXPECT_EQ(text->GetStringValue().ToString16(), expected);
  // Compares a string held by the engine with one made natively, in both directions, since each
  // side may be the one that has to be read.
  EXPECT_TRUE(text->IsSame(CefV8Value::CreateString(expected)));
  EXPECT_TRUE(CefV8Value::CreateString(expected)->IsSame(text));
  EXPECT_FALSE(text->IsSame(empty));

  CefRefPtr<CefV8Context> other = engine_.CreateContext(nullptr, nullptr);
  ASSERT_TRUE(other->Enter());
  EXPECT_TRUE(
      other->GetGlobal()->SetValue("s", text, V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(other->Exit());
  EXPECT_EQ(Run("s.length + ' ' + s.endsWith('end\\ud800')", other),
            CefString(std::to_string(expected.size()) + " true").ToString16());

  testing::internal::CaptureStderr();
  // The thread is joined before the captured text is fetched, so its message is sure to be in it.
  // This thread waits meanwhile and doesn't use the handle at the same time.
  std::thread([&] {
    EXPECT_FALSE(text->IsValid());
    EXPECT_TRUE(text->GetStringValue().empty());
  }).join();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "GetStringValue of a script string called away from its "
                "engine's thread"),
            std::string::npos);

  // From here on the handle has its own text. The calls that were refused on the other thread
  // above now succeed there.
  engine_.ReleaseContext(context_);
  EXPECT_TRUE(text->IsValid());
  EXPECT_EQ(text->GetStringValue().ToString16(), expected);
  std::thread([&] {
    EXPECT_TRUE(text->IsValid());
    EXPECT_EQ(text->GetStringValue().ToString16(), expected);
  }).join();
  // The other context's global still has the string, though the context it came from has been
  // released.
  EXPECT_EQ(Run("s.length", other),
            CefString(std::to_string(expected.size())).ToString16());
}

// A getter that throws inside GetValue: no value, and the exception is
// reported as CEF reports what its verbose TryCatch catches (a console line
// and an uncaught exception), but it never reaches the calling script.
TEST_F(V8Test, GetValueRunsTheGetterEachTimeAndReportsItsException) {
  // `elements` has its throwing getter at index 0, so GetValue is tried by index as well as by
  // name.
  Run("var reads = 0;"
      "var counted = { get v() { ++reads; return 7; } };"
      "var throwing = { get v() { throw new Error('no'); } };"
      "var elements = []; Object.defineProperty(elements, 0, "
      "{ get() { throw new RangeError('at 0'); } });");
  CefRefPtr<CefV8Value> counted = Eval("counted");
  // Nothing is cached: two reads run the getter twice, and `reads` ends at 2.
  EXPECT_EQ(counted->GetValue("v")->GetIntValue(), 7);
  EXPECT_EQ(counted->GetValue("v")->GetIntValue(), 7);
  EXPECT_EQ(Run("reads"), u"2");
  // A missing property gives an undefined value, not null. Null is what comes back when the getter
  // throws or the value isn't an object.
  EXPECT_TRUE(Eval("counted")->GetValue("absent")->IsUndefined());
  EXPECT_EQ(Eval("3")->GetValue("v"), nullptr);  // not an object
  // Neither a missing property nor a call on a number counts as an exception, so nothing has been
  // reported yet.
  EXPECT_TRUE(host_.console.empty());
  EXPECT_TRUE(host_.uncaught.empty());

  EXPECT_EQ(Eval("throwing")->GetValue("v"), nullptr);
  EXPECT_EQ(Eval("elements")->GetValue(0), nullptr);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces. A list of one element needs none.
  EXPECT_EQ(host_.console,
            (std::vector<std::u16string>{u"Uncaught Error: no",
                                         u"Uncaught RangeError: at 0"}));
  EXPECT_EQ(host_.uncaught,
            (std::vector<std::u16string>{u"Error: no", u"RangeError: at 0"}));

  // Inside a native call the exception doesn't reach the calling script,
  // and is reported all the same.
  host_.console.clear();
  host_.uncaught.clear();
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  probe->on_execute = [](const CefV8ValueList& arguments) {
    EXPECT_EQ(arguments[0]->GetValue("v"), nullptr);
    // The exception is kept on the handle the operation was called on, here the argument itself.
    EXPECT_TRUE(arguments[0]->HasException());
  };
  Install("probe", probe);
  // If the getter's exception leaked out of the native call, the catch block would answer 'threw'.
  EXPECT_EQ(Run("try { probe(throwing); 'returned' } catch (e) { 'threw' }"),
            u"returned");
  EXPECT_EQ(host_.console, std::vector<std::u16string>{u"Uncaught Error: no"});
  EXPECT_EQ(host_.uncaught, std::vector<std::u16string>{u"Error: no"});
}

TEST_F(V8Test, SetValueAssignsOrDefinesWithTheAttributes) {
  // The handle and the script variable `o` are the same object, so what is set through the handle
  // can be examined with Run.
  CefRefPtr<CefV8Value> object = Eval("var o = {}; o");
  ASSERT_TRUE(context_->Enter());
  // A null value is refused before anything is created; `'none' in o` below is false.
  EXPECT_FALSE(object->SetValue("none", nullptr, V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->SetValue("plain", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  // Each attribute switches off one descriptor flag: READONLY writable, DONTENUM enumerable,
  // DONTDELETE configurable. Or-ing enumerators gives an int, hence the cast.
  EXPECT_TRUE(object->SetValue(
      "fixed", CefV8Value::CreateString("x"),
      static_cast<CefV8Value::PropertyAttribute>(
          V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
          V8_PROPERTY_ATTRIBUTE_DONTDELETE)));
  EXPECT_TRUE(object->SetValue(0, CefV8Value::CreateBool(true)));
  ASSERT_TRUE(context_->Exit());
  EXPECT_EQ(Run("'none' in o"), u"false");
  EXPECT_EQ(Run("var d = Object.getOwnPropertyDescriptor(o, 'plain');"
                "[d.value, d.writable, d.enumerable, d.configurable].join()"),
            u"1,true,true,true");
  // `d` is still there from the script before: a `var` at top level lives on the global, across
  // Run calls.
  EXPECT_EQ(Run("d = Object.getOwnPropertyDescriptor(o, 'fixed');"
                "[d.value, d.writable, d.enumerable, d.configurable].join()"),
            u"x,false,false,false");
  EXPECT_EQ(Run("o[0]"), u"true");
  std::vector<CefString> keys;
  EXPECT_TRUE(object->GetKeys(keys));
  ASSERT_EQ(keys.size(), 2u);  // "0" and "plain": "fixed" isn't enumerable
}

TEST_F(V8Test, FunctionsCallTheHandler) {
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  Install("probe", probe);
  // The handler has no answer yet, so `typeof` shows that the result is really undefined.
  EXPECT_EQ(Run("typeof probe(1, 'two', null)"), u"undefined");
  ASSERT_EQ(probe->names, std::vector<std::string>{"probe"});
  ASSERT_EQ(probe->last_arguments.size(), 3u);
  EXPECT_EQ(probe->last_arguments[0]->GetIntValue(), 1);
  EXPECT_EQ(probe->last_arguments[1]->GetStringValue().ToString(), "two");
  EXPECT_TRUE(probe->last_arguments[2]->IsNull());
  EXPECT_TRUE(probe->current_contexts[0]->IsSame(context_));

  // Numbers can be made outside a context, unlike objects and functions.
  probe->answer = CefV8Value::CreateDouble(2.5);
  EXPECT_EQ(Run("probe()"), u"2.5");
  // An exception text wins over the return value.
  probe->exception_text = CefString(u"bad \xd800 input");
  // The answer 2.5 is still set, so this shows the text beating it. Script catches a real Error,
  // and its message still has the lone surrogate.
  EXPECT_EQ(Run("try { probe(); 'no' } catch (e) {"
                " (e instanceof Error) + ' ' + (e.message === 'bad \\ud800 "
                "input') }"),
            u"true true");
  // Unhandled: undefined, whatever was set.
  probe->handled = false;
  // Both the answer and the exception text are still set, yet script sees neither.
  EXPECT_EQ(Run("typeof probe()"), u"undefined");

  CefRefPtr<CefV8Value> function = Eval("probe");
  EXPECT_EQ(function->GetFunctionName().ToString(), "probe");
  // Going through script and back gives the very handler that was installed, not a wrapper around
  // it.
  EXPECT_EQ(function->GetFunctionHandler(), probe);
  EXPECT_EQ(CefV8Context::GetCurrentContext(), nullptr);  // outside script
}

TEST_F(V8Test, CurrentContextIsTheOneThatOwnsTheFunction) {
  CefRefPtr<CefV8Context> other = engine_.CreateContext(nullptr, nullptr);
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  Install("probe", probe, other);
  // Hand the other context's function to this one and call it from here.
  CefRefPtr<CefV8Value> function = Eval("probe", other);
  ASSERT_TRUE(context_->Enter());
  EXPECT_TRUE(context_->GetGlobal()->SetValue("foreign", function,
                                              V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(context_->Exit());
  // The call starts in context_, but what the handler sees as current is `other`, where the
  // function was made.
  Run("foreign()");
  ASSERT_EQ(probe->current_contexts.size(), 1u);
  EXPECT_TRUE(probe->current_contexts[0]->IsSame(other));
  EXPECT_FALSE(probe->current_contexts[0]->IsSame(context_));
}

TEST_F(V8Test, EachContextHasItsOwnWindow) {
  CefRefPtr<CefV8Context> other = engine_.CreateContext(nullptr, nullptr);
  // The variable becomes a property of this context's global, which script also reaches as
  // `window`; the other context has no such name.
  Run("var mine = 1");
  EXPECT_EQ(Run("window === this && window.mine === 1"), u"true");
  EXPECT_EQ(Run("typeof mine", other), u"undefined");
  EXPECT_FALSE(context_->IsSame(other));
}

TEST_F(V8Test, ExecuteFunctionRunsInTheGivenContext) {
  Run("var seen = []; function record(a, b) { seen.push(a + b); return 'ok'; }"
      "function fail() { throw new Error('boom'); }");
  CefRefPtr<CefV8Value> record = Eval("record");
  // 1 + "x" joins to "1x". Finding it in `seen` afterwards shows that the function ran against its
  // own globals and that the arguments came in order.
  CefRefPtr<CefV8Value> result = record->ExecuteFunctionWithContext(
      context_, nullptr,
      {CefV8Value::CreateInt(1), CefV8Value::CreateString("x")});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetStringValue().ToString(), "ok");
  EXPECT_EQ(Run("seen.join()"), u"1x");

  CefRefPtr<CefV8Value> fail = Eval("fail");
  // One throw shows in three places: null comes back, the function's handle holds the exception,
  // and the host is told of it.
  EXPECT_EQ(fail->ExecuteFunctionWithContext(context_, nullptr, {}), nullptr);
  ASSERT_TRUE(fail->HasException());
  EXPECT_EQ(fail->GetException()->GetMessage().ToString(), "Error: boom");
  EXPECT_EQ(host_.uncaught, std::vector<std::u16string>{u"Error: boom"});
  EXPECT_TRUE(fail->ClearException());
  EXPECT_FALSE(fail->HasException());
  // Calling something that isn't a function gives null and doesn't need a context.
  EXPECT_EQ(Eval("3")->ExecuteFunction(nullptr, {}), nullptr);

  // Without a receiver the function gets the context's global as `this`,
  // strict code too.
  Run("function receiver() { 'use strict'; return this === window; }");
  // Code that isn't strict would turn an undefined `this` into the global by itself, so a strict
  // function is needed to show that the global was really passed.
  result = Eval("receiver")->ExecuteFunctionWithContext(context_, nullptr, {});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->GetBoolValue());
}

// Exception texts read as SpiderMonkey's report of them ("Name: message"),
// with every UTF-16 unit of the name and the message, and without running
// script to find them; on stderr, page text is escaped for a terminal.
TEST_F(V8Test, ExceptionTextsKeepEveryCodeUnit) {
  using std::string_literals::operator""s;
  // Names and messages count when they are strings found without running a getter. A name of 5 is
  // passed over for the prototype's "RangeError", while an empty name is used as it is and gives
  // ": m". A message of 42 leaves the message part empty. Texts with a NUL carry the `s` suffix,
  // because a plain literal would be cut off at it.
  const struct {
    const char* script;
    std::u16string text;
  } kCases[] = {
      {"throw new Error('a\\0b\\ud800c\\udc00')",
       u"Error: a\0b\xd800"
       u"c\xdc00"s},
      {"throw new TypeError('')", u"TypeError: "},
      {"var e = new Error('m'); e.name = ''; throw e", u": m"},
      {"var e = new RangeError('m'); e.name = 5; throw e", u"RangeError: m"},
      {"var e = new Error('x'); Object.setPrototypeOf(e, {name: 'N\\ud800'});"
       "throw e",
       u"N\xd800: x"},
      {"var e = new Error('m'); Object.defineProperty(e, 'name',"
       "{get() { globalThis.ran = true; return 'G'; }}); throw e",
       u"Error: m"},
      {"var e = new Error('m'); e.message = 42; throw e", u"Error: "},
      {"class Mine extends Error {} Mine.prototype.name = 'Mine';"
       "throw new Mine('\\u2603')",
       u"Mine: \u2603"},
      {"null.x", u"TypeError: null has no properties"},
      {"(", u"SyntaxError: expected expression, got end of script"},
      {"throw 'a\\0b'", u"a\0b"s},
  };
  for (const auto& c : kCases) {
    // Each script runs once in the same context. `var e` may be declared again and again there,
    // but a second `class Mine` would be a redeclaration error.
    EXPECT_EQ(Run(c.script), u"threw " + c.text) << c.script;
  }
  // The getter in the table would have set this global, so its absence shows that the name was
  // found without calling it.
  EXPECT_EQ(Run("typeof ran"), u"undefined");  // no getter ran

  testing::internal::CaptureStderr();
  Run("Promise.reject(new Error('a\\0\\x1b[2J\\u202e'));"
      "console.log('\\x1b]0;title\\x07', '\\ud800\\0')");
  const std::string err = testing::internal::GetCapturedStderr();
  // There is just one entry, although the scripts above threw many times: what a script throws at
  // top level goes back in Run's outcome and isn't reported to the host as well.
  EXPECT_EQ(host_.uncaught,
            std::vector<std::u16string>{u"Error: a\0\x1b[2J\u202e"s});
  // The host gets the raw text, with the arguments joined by a space; the escaping is for stderr.
  // The rejected promise adds no console line.
  EXPECT_EQ(host_.console,
            std::vector<std::u16string>{u"\x1b]0;title\x07 \xd800\0"s});
  EXPECT_NE(err.find("console: \\u001b]0;title\\u0007 \\ud800\\u0000\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("uncaught exception: Error: a\\u0000\\u001b[2J\\u202e\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

TEST_F(V8Test, PromiseJobsRunAndConsoleLinesReachTheHost) {
  // The job waits until the whole script has finished, so 'now' comes before 'later'. Run has let
  // it finish by the time it returns, which is why the host can be checked straight away.
  EXPECT_EQ(Run("Promise.resolve(2).then(v => console.log('later', v, {}));"
                "console.log('now'); 1"),
            u"1");
  EXPECT_EQ(host_.console,
            (std::vector<std::u16string>{u"now", u"later 2 [object Object]"}));
  // Joining a Symbol to a string with + would throw, so this checks that console calls convert
  // their arguments explicitly. A BigInt prints without its "n".
  Run("console.info(Symbol('s'), 10n, '\\ud800')");
  EXPECT_EQ(host_.console.back(), u"Symbol(s) 10 \xd800");
  // The first rejection gets its catch within the same script and goes unreported; the throw
  // inside a job has nobody to catch it and is reported.
  Run("Promise.reject(new Error('handled')).catch(() => {});"
      "Promise.resolve().then(() => { throw new TypeError('in a job'); })");
  EXPECT_EQ(host_.uncaught,
            std::vector<std::u16string>{u"TypeError: in a job"});
  EXPECT_EQ(Run("throw new RangeError('top')"), u"threw RangeError: top");
  // A thrown value that isn't an Error has no name to show, so its text stands alone.
  EXPECT_EQ(Run("throw 5"), u"threw 5");
}

TEST_F(V8Test, EnterAndExitMustBalance) {
  EXPECT_FALSE(context_->Exit());
  EXPECT_TRUE(context_->Enter());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(context_));
  EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(context_));
  EXPECT_TRUE(CefV8Context::InContext());
  EXPECT_TRUE(context_->Exit());
  // One Enter allows one Exit; the second finds nothing to leave and says false.
  EXPECT_FALSE(context_->Exit());
  EXPECT_FALSE(CefV8Context::InContext());
  // Outside a context, objects and functions can't be made.
  EXPECT_EQ(CefV8Value::CreateObject(nullptr, nullptr), nullptr);
  EXPECT_EQ(CefV8Value::CreateFunction("f", new ProbeHandler()), nullptr);
}

TEST_F(V8Test, WhatOutlivesItsContextIsInvalidAndHarmless) {
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  Install("probe", probe);
  CefRefPtr<CefV8Value> object = Eval("({a: 1})");
  CefRefPtr<CefV8Value> function = Eval("probe");
  CefRefPtr<CefV8Value> number = Eval("4");
  CefRefPtr<CefV8Value> global = context_->GetGlobal();
  // Eval leaves the job queued; it must not run once the context is gone.
  Eval("Promise.resolve().then(() => probe('queued')); 0");

  engine_.ReleaseContext(context_);
  EXPECT_FALSE(context_->IsValid());
  EXPECT_EQ(context_->GetGlobal(), nullptr);
  EXPECT_EQ(context_->GetFrame(), nullptr);
  EXPECT_FALSE(context_->Enter());
  EXPECT_FALSE(object->IsValid());
  // Asks that the two don't both hold, which leaves IsObject free to go on naming the kind of a
  // dead object.
  EXPECT_FALSE(object->IsObject() && object->IsValid());
  EXPECT_EQ(object->GetValue("a"), nullptr);
  EXPECT_FALSE(global->SetValue("x", CefV8Value::CreateInt(1),
                                V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(function->ExecuteFunction(nullptr, {}), nullptr);
  EXPECT_TRUE(number->IsValid());  // primitives don't belong to a context
  EXPECT_EQ(number->GetIntValue(), 4);
  CefRefPtr<CefV8Value> value;
  CefRefPtr<CefV8Exception> exception;
  // A released context refuses to run script by returning false, both here and through the
  // engine's own Run below.
  EXPECT_FALSE(context_->Eval("1", "", 1, value, exception));
  EXPECT_EQ(engine_.Run(context_, u"1", "x.js").ok, false);
  // False because no job ran: the one queued above was dropped with its context, and the handler
  // has no calls.
  EXPECT_FALSE(engine_.RunPendingJobs());
  EXPECT_TRUE(probe->names.empty());
  EXPECT_EQ(engine_.live_context_count(), 0u);
}

// Counts references to tell whether a function is alive: the test holds one to each handler and
// the function object holds another, so HasOneRef turns true once the function has been collected.
TEST_F(V8Test, GarbageCollectionReleasesOnlyUnreachableFunctions) {
  CefRefPtr<ProbeHandler> kept = new ProbeHandler();
  CefRefPtr<ProbeHandler> dropped = new ProbeHandler();
  Install("kept", kept);
  ASSERT_TRUE(context_->Enter());
  // The handle is a temporary that goes at the end of the statement, and nothing in script refers
  // to the function, so the next collection can take it.
  EXPECT_TRUE(CefV8Value::CreateFunction("dropped", dropped));
  ASSERT_TRUE(context_->Exit());
  // Dropping the handle isn't enough: the handler stays referenced until the collection has run.
  EXPECT_FALSE(dropped->HasOneRef());
  engine_.CollectGarbageForTesting();
  EXPECT_TRUE(dropped->HasOneRef());
  EXPECT_FALSE(kept->HasOneRef());
  // Having a reference isn't proof of a working function, so it is called as well.
  Run("kept()");
  EXPECT_EQ(kept->names.size(), 1u);
  // The functions of a released context go with it.
  engine_.ReleaseContext(context_);
  engine_.CollectGarbageForTesting();
  EXPECT_TRUE(kept->HasOneRef());
}

// A plain TEST, because the fixture would keep an engine of its own alive and the checks after the
// block need there to be none.
TEST(V8EngineTest, ValuesAndContextsMayOutliveTheEngine) {
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> object;
  CefRefPtr<CefV8Value> function;
  {
    // Declared before the engine, so that it is still there while the engine is torn down at the
    // end of the block.
    RecordingHost host;
    ScriptEngine engine(&host);
    context = engine.CreateContext(nullptr, nullptr);
    ASSERT_TRUE(context->Enter());
    function = CefV8Value::CreateFunction("f", new ProbeHandler());
    object = CefV8Value::CreateObject(nullptr, nullptr);
    ASSERT_TRUE(context->Exit());
  }
  EXPECT_FALSE(context->IsValid());
  EXPECT_FALSE(object->IsValid());
  // Null because the function let go of its handler when the engine went, though the handle itself
  // is still held.
  EXPECT_EQ(function->GetFunctionHandler(), nullptr);
  EXPECT_EQ(CefV8Context::GetCurrentContext(), nullptr);
  EXPECT_EQ(CefV8Value::CreateObject(nullptr, nullptr), nullptr);
  // A value made without an engine is a plain value.
  EXPECT_EQ(CefV8Value::CreateUInt(4294967295u)->GetIntValue(), -1);
}

TEST_F(V8Test, StackTraceListsTheScriptFrames) {
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  // Starts at -1 so that a hook that never ran can't be mistaken for an empty trace.
  int frames = -1;
  std::string top;
  probe->on_execute = [&](const CefV8ValueList&) {
    // The trace has to be taken inside the native call, while the script frames are on the stack.
    CefRefPtr<CefV8StackTrace> trace = CefV8StackTrace::GetCurrent(10);
    frames = trace->GetFrameCount();
    if (frames > 0) top = trace->GetFrame(0)->GetFunctionName().ToString();
  };
  Install("probe", probe);
  Run("function outer() { inner(); } function inner() { probe(); } outer()");
  // inner, outer and the top-level script. The native function adds no frame, so frame 0 is the
  // script function that called it.
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(top, "inner");
}

TEST_F(V8Test, ObjectOperationsKeepTheirExceptionAndReportFixedProperties) {
  // defineProperty makes a property that is neither writable, enumerable nor configurable unless
  // told otherwise, which is what 'fixed' relies on.
  Run("var o = {a: 1, 2: 'two'};"
      "Object.defineProperty(o, 'fixed', {value: 'f'});"
      "Object.defineProperty(o, 'bad', {get() { throw new Error('no'); }})");
  CefRefPtr<CefV8Value> object = Eval("o");
  EXPECT_TRUE(object->HasValue(2));
  EXPECT_FALSE(object->HasValue(3));
  EXPECT_FALSE(object->HasValue(-1));
  EXPECT_TRUE(object->DeleteValue(2));
  EXPECT_EQ(Run("2 in o"), u"false");

  // A read-only, don't-delete property: both calls say true, and nothing
  // changes.
  ASSERT_TRUE(context_->Enter());
  // With an attribute the property is defined, without one it is assigned; the fixed property
  // resists both ways, and a true result is no proof that the value changed.
  EXPECT_TRUE(object->SetValue("fixed", CefV8Value::CreateInt(5),
                               V8_PROPERTY_ATTRIBUTE_READONLY));
  EXPECT_TRUE(object->SetValue("fixed", CefV8Value::CreateInt(5),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(context_->Exit());
  EXPECT_TRUE(object->DeleteValue("fixed"));
  EXPECT_EQ(Run("o.fixed"), u"f");

  // The exception of the last operation stays with the value until the
  // next one.
  EXPECT_EQ(object->GetValue("bad"), nullptr);
  ASSERT_TRUE(object->HasException());
  EXPECT_EQ(object->GetException()->GetMessage().ToString(), "Error: no");
  // A successful read clears the exception that the failed one left on this handle.
  EXPECT_TRUE(object->GetValue("a"));
  EXPECT_FALSE(object->HasException());
  // GetValue reported it as well (GetValueRunsTheGetterEachTime...).
  EXPECT_EQ(host_.uncaught, std::vector<std::u16string>{u"Error: no"});
}

// HasValue by key is the `in` operator: inherited members count, one whose
// value is undefined too, a key that reads as an index is the element, and a
// proxy's `has` decides; a trap that throws leaves false and its exception.
TEST_F(V8Test, HasValueByKeyAnswersAsIn) {
  // `inherited` sits on the prototype and `own` holds undefined, so neither an own-property check
  // nor a test of the value would give the right answers. The proxies have no properties at all:
  // what their `has` trap does is the whole answer.
  Run("var o = Object.create({inherited: 1});"
      "o.own = undefined; o[2] = 'two'; o['\u00e9t\u00e9'] = 1;"
      "var p = new Proxy({}, {has(target, key) { return key === 'yes'; }});"
      "var t = new Proxy({}, {has() { throw new Error('has'); }})");
  CefRefPtr<CefV8Value> object = Eval("o");
  CefRefPtr<CefV8Value> proxy = Eval("p");
  const struct {
    CefRefPtr<CefV8Value> value;
    CefString key;
    bool found;
  } kCases[] = {
      {object, "own", true},      {object, "inherited", true},
      {object, "absent", false},  {object, "2", true},
      {object, "3", false},       {object, u"\u00e9t\u00e9", true},
      {object, "", false},        {proxy, "yes", true},
      {proxy, "no", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.key.ToString());
    // Twice: the second time the key is the one made the first time.
    EXPECT_EQ(test.value->HasValue(test.key), test.found);
    EXPECT_EQ(test.value->HasValue(test.key), test.found);
    // A false answer has to be told apart from a failed lookup, which is also false, and the
    // exception is what tells them apart.
    EXPECT_FALSE(test.value->HasException());
  }
  CefRefPtr<CefV8Value> thrower = Eval("t");
  EXPECT_FALSE(thrower->HasValue("any"));
  ASSERT_TRUE(thrower->HasException());
  EXPECT_EQ(thrower->GetException()->GetMessage().ToString(), "Error: has");
}

TEST_F(V8Test, DatesArrayBuffersAndPromises) {
  // CefBaseTime counts microseconds from 1601.
  constexpr int64_t k1970 = 11644473600000000;
  // Script counts milliseconds, so 1500 becomes 1500000 microseconds on top of 1970.
  EXPECT_EQ(Eval("new Date(1500)")->GetDateValue().val, k1970 + 1500000);
  // An invalid date gives 0, the same as something that isn't a date.
  EXPECT_EQ(Eval("new Date(NaN)")->GetDateValue().val, 0);
  EXPECT_EQ(Eval("({})")->GetDateValue().val, 0);
  // 2000 microseconds before 1970, which script must read as -2 milliseconds; it checks that times
  // before 1970 keep their sign.
  cef_basetime_t time = {k1970 - 2000};
  EXPECT_EQ(CefV8Value::CreateDate(time), nullptr);  // outside a context

  ASSERT_TRUE(context_->Enter());
  CefRefPtr<CefV8Value> date = CefV8Value::CreateDate(time);
  // A negative length gives an empty array, not a failure.
  CefRefPtr<CefV8Value> empty = CefV8Value::CreateArray(-1);
  CefRefPtr<CefV8Value> resolved = CefV8Value::CreatePromise();
  CefRefPtr<CefV8Value> rejected = CefV8Value::CreatePromise();
  CefRefPtr<CefV8Value> global = context_->GetGlobal();
  global->SetValue("date", date, V8_PROPERTY_ATTRIBUTE_NONE);
  global->SetValue("resolved", resolved, V8_PROPERTY_ATTRIBUTE_NONE);
  global->SetValue("rejected", rejected, V8_PROPERTY_ATTRIBUTE_NONE);
  ASSERT_TRUE(context_->Exit());
  ASSERT_TRUE(date && empty && resolved && rejected);
  EXPECT_TRUE(date->IsDate());
  EXPECT_EQ(Run("date.getTime()"), u"-2");
  EXPECT_TRUE(empty->IsArray());
  EXPECT_EQ(empty->GetArrayLength(), 0);

  CefRefPtr<CefV8Value> buffer = Eval("var b = new ArrayBuffer(8); b");
  EXPECT_TRUE(buffer->IsArrayBuffer());
  EXPECT_TRUE(buffer->IsObject());
  EXPECT_FALSE(empty->IsArrayBuffer());
  EXPECT_EQ(buffer->GetArrayBufferReleaseCallback(), nullptr);
  // Detaches the memory: the object stays, but script then sees a byteLength of 0. On something
  // that isn't an array buffer the call says false.
  EXPECT_TRUE(buffer->NeuterArrayBuffer());
  EXPECT_EQ(Run("b.byteLength"), u"0");
  EXPECT_FALSE(empty->NeuterArrayBuffer());

  EXPECT_TRUE(resolved->IsPromise());
  EXPECT_FALSE(buffer->IsPromise());
  Run("resolved.then(v => console.log('resolved', v));"
      "rejected.catch(e => console.log(e instanceof Error, e.message))");
  // Settling needs a context, as making objects does.
  EXPECT_FALSE(resolved->ResolvePromise(CefV8Value::CreateInt(3)));
  ASSERT_TRUE(context_->Enter());
  EXPECT_TRUE(resolved->ResolvePromise(CefV8Value::CreateInt(3)));
  // The text is made into an Error, so the script's catch prints "true refused" and not a bare
  // string.
  EXPECT_TRUE(rejected->RejectPromise("refused"));
  // Refused although the context is entered, because a buffer isn't a promise.
  EXPECT_FALSE(buffer->ResolvePromise(nullptr));
  ASSERT_TRUE(context_->Exit());
  // The promises were settled natively, with no Run to let the reactions finish, so the queue is
  // run by hand before the console is checked.
  engine_.RunPendingJobs();
  EXPECT_EQ(host_.console,
            (std::vector<std::u16string>{u"resolved 3", u"true refused"}));
}

TEST_F(V8Test, HandlesAreValidOnlyOnTheirThread) {
  CefRefPtr<CefV8Value> object = Eval("({a: 1})");
  CefRefPtr<CefV8Value> number = Eval("4");
  CefRefPtr<CefV8StackTrace> trace;
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  probe->on_execute = [&](const CefV8ValueList&) {
    trace = CefV8StackTrace::GetCurrent(5);
  };
  Install("probe", probe);
  Run("probe()");
  // The script calls the function from top level, so that is the one frame.
  ASSERT_TRUE(trace && trace->GetFrameCount() == 1);
  CefRefPtr<CefV8StackFrame> frame = trace->GetFrame(0);
  EXPECT_TRUE(context_->IsValid() && object->IsValid() && frame->IsValid());

  // join comes straight after the start, so the two threads don't use the handles at the same
  // time.
  std::thread([&] {
    EXPECT_FALSE(context_->IsValid());
    EXPECT_FALSE(context_->Enter());
    EXPECT_EQ(context_->GetGlobal(), nullptr);
    EXPECT_FALSE(object->IsValid());
    EXPECT_EQ(object->GetValue("a"), nullptr);
    EXPECT_FALSE(trace->IsValid());
    EXPECT_EQ(trace->GetFrame(0), nullptr);
    EXPECT_FALSE(frame->IsValid());
    // A frame asked on the wrong thread gives 0, which can't be mistaken for a line since they
    // count from 1.
    EXPECT_EQ(frame->GetLineNumber(), 0);
    // A primitive is a plain value, usable anywhere.
    EXPECT_TRUE(number->IsValid());
  }).join();
  // Being refused elsewhere did the handles no harm: they work again on their own thread.
  EXPECT_TRUE(context_->IsValid() && object->IsValid() && frame->IsValid());
}

TEST_F(V8Test, ReleasingAnEnteredContextSaysSoAndLetsGoOfIt) {
  CefRefPtr<CefV8Context> other = engine_.CreateContext(nullptr, nullptr);
  // Entered twice and then covered by `other`, so the released context lies beneath the current
  // one, and two entries have to be taken out from under it.
  ASSERT_TRUE(context_->Enter());
  ASSERT_TRUE(context_->Enter());
  ASSERT_TRUE(other->Enter());
  testing::internal::CaptureStderr();
  engine_.ReleaseContext(context_);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "released while entered (2 Enter calls without Exit)"),
            std::string::npos);
  // Removing the entries below leaves the one on top as it was.
  EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(other));
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(other));
  // One Exit now leads outside every context. Had the released context's entries stayed, this
  // would uncover them.
  EXPECT_TRUE(other->Exit());
  // Back outside every context, not in the released one.
  EXPECT_FALSE(CefV8Context::InContext());
  EXPECT_EQ(CefV8Value::CreateObject(nullptr, nullptr), nullptr);
  EXPECT_EQ(Run("1 + 1", other), u"2");
}

// A property accessor; the engine takes none.
class NullAccessor : public CefV8Accessor {
 public:
  bool Get(const CefString& name, const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    return false;
  }
  bool Set(const CefString& name, const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value, CefString& exception) override {
    return false;
  }

 private:
  IMPLEMENT_REFCOUNTING(NullAccessor);
};

TEST_F(V8Test, WhatTheEngineCantDoFailsLoudlyWithCefsFailureValue) {
  CefRefPtr<CefV8Value> object = Eval("({})");
  CefRefPtr<CefV8Value> value;
  CefRefPtr<CefV8Exception> runtime_error;
  // Produces a runtime exception for the rows below that ask for its source line and position. The
  // frame made next serves the same purpose.
  EXPECT_FALSE(context_->Eval("\n  null.f", "e.js", 1, value, runtime_error));
  ASSERT_TRUE(runtime_error);
  CefRefPtr<CefV8StackFrame> frame;
  CefRefPtr<ProbeHandler> probe = new ProbeHandler();
  probe->on_execute = [&](const CefV8ValueList&) {
    frame = CefV8StackTrace::GetCurrent(1)->GetFrame(0);
  };
  Install("probe", probe);
  Run("probe()");
  ASSERT_TRUE(frame);

  struct Case {
    const char* method;                // as the stderr line names it
    std::function<bool()> gave_empty;  // CEF's failure value came back
  };
  // The lambdas hold references to the locals above, so nothing is called until the loop, and the
  // handles have to be set by then.
  const Case kCases[] = {
      // No renderer thread here: a context has no task runner to give.
      {"CefV8Context::GetTaskRunner",
       [&] { return context_->GetTaskRunner() == nullptr; }},
      {"CefV8Value::CreateObject with an accessor",
       [&] {
         // Entered so that the missing object is due to the accessor: outside a context
         // CreateObject would give null anyway. The return value is worked out before `enter`
         // leaves the context.
         ScopedEnter enter(context_);
         return !CefV8Value::CreateObject(new NullAccessor(), nullptr);
       }},
      {"CefV8Value::CreateArrayBuffer",
       [&] { return !CefV8Value::CreateArrayBuffer(nullptr, 0, nullptr); }},
      {"CefV8Value::IsUserCreated", [&] { return !object->IsUserCreated(); }},
      {"CefV8Value::SetUserData",
       [&] { return !object->SetUserData(new ProbeHandler()); }},
      {"CefV8Value::GetUserData", [&] { return !object->GetUserData(); }},
      {"CefV8Value::AdjustExternallyAllocatedMemory",
       [&] { return object->AdjustExternallyAllocatedMemory(64) == 0; }},
      {"CefV8Value::SetRethrowExceptions",
       [&] { return !object->SetRethrowExceptions(true); }},
      {"CefV8Value::SetValue",
       [&] {
         // This is the overload that takes an access control and no value.
         return !object->SetValue("a", V8_ACCESS_CONTROL_DEFAULT,
                                  V8_PROPERTY_ATTRIBUTE_NONE);
       }},
      {"CefV8Exception::GetSourceLine",
       [&] { return runtime_error->GetSourceLine().empty(); }},
      {"CefV8Exception::GetStartPosition",
       [&] { return runtime_error->GetStartPosition() == 0; }},
      {"CefV8StackFrame::IsEval", [&] { return !frame->IsEval(); }},
      {"CefV8StackFrame::IsConstructor",
       [&] { return !frame->IsConstructor(); }},
      {"CefRegisterExtension",
       [&] { return !CefRegisterExtension("x", "", nullptr); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    // Captured anew for each row, so a message has to come from that row's own call. gtest allows
    // one capture at a time, so each is ended before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.gave_empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  std::string("cef stand-in: ") + c.method),
              std::string::npos);
  }

  // What it can do stays quiet.
  CefRefPtr<CefV8Exception> syntax_error;
  testing::internal::CaptureStderr();
  // Asking for the behaviour that is already in force is accepted; asking for true is one of the
  // failures in the table.
  EXPECT_TRUE(object->SetRethrowExceptions(false));
  EXPECT_FALSE(object->WillRethrowExceptions());
  EXPECT_FALSE(context_->Eval("var = ;", "s.js", 1, value, syntax_error));
  ASSERT_TRUE(syntax_error);
  // A syntax error knows its source line, while asking the runtime error for its line failed in
  // the table.
  EXPECT_EQ(syntax_error->GetSourceLine().ToString(), "var = ;");
  // Counted from 0: "var " takes columns 0 to 3, so the "=" that stops the parser is at 4.
  EXPECT_EQ(syntax_error->GetStartColumn(), 4);
  EXPECT_EQ(frame->GetColumn(), 1);  // 1-based
  EXPECT_EQ(frame->GetScriptNameOrSourceURL().ToString(), "test.js");
  // Covers every call since the capture began, so a message from any of them would fail here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace cef_standin
