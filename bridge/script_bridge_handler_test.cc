// The script bridge with real script, in a simulated renderer process.
#include "bridge/script_bridge_handler.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/renderer_app.h"
#include "messages/host_messages.h"
#include "renderer/query_router_delegate.h"
#include "testing/libcef_renderer.h"
#include "testing/native_step.h"
#include "win32/kernel32_testing.h"

namespace pellucid {
namespace {

using cef_standin::Entries;
using cef_standin::Entry;
using cef_standin::LibcefRenderer;

// These ids come back as browser_id and frame_id on each recorded message, so the tests can tell
// who sent it. The literals used further down (frames 12 and 20, browser 2) must stay different
// from them.
constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kChildFrame = 11;

// Gives each test its own app and simulated process, with one browser whose main frame already has
// a script context. Tests run script in a frame and then look at the messages recorded in
// renderer_.output().
class BridgeTest : public ::testing::Test {
 protected:
  // The default argument is evaluated at each construction, so no two tests share an app or its
  // handler. Derived fixtures pass their own app when they need delegates in place before the
  // first context exists.
  explicit BridgeTest(CefRefPtr<RendererApp> app = new RendererApp())
      : app_(app), renderer_(app_, LibcefRenderer::kRecord) {
    renderer_.AddBrowser(kBrowser, kMainFrame, "https://page/");
    // The context comes from this Reload, not from AddBrowser: the registration test reloads three
    // times, counting this one, and expects its delegate to have seen exactly three contexts.
    renderer_.Reload(kMainFrame);
  }

  // A borrowed pointer: the app owns the handler, and app_ keeps the app alive for the whole test.
  ScriptBridgeHandler* handler() const {
    return app_->bridge_handler_for_testing();
  }

  // Must stay declared before renderer_, whose initializer reads it. Members are destroyed in
  // reverse order, so the simulated process also goes before this reference to the app does.
  CefRefPtr<RendererApp> app_;
  LibcefRenderer renderer_;
};

// A delegate that looks at each new context's global object.
class GlobalWatcher : public RendererDelegate {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // V8 objects may be touched only while a context is entered, so the lookups sit between Enter
    // and Exit. Every Enter needs its Exit, so don't add an early return in between.
    context->Enter();
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    int present = 0;
    for (const char* name : kBridgeFunctionNames) {
      // Reading a name that the global lacks gives undefined, so this counts the bridge functions
      // already installed when the delegate is called.
      if (!global->GetValue(name)->IsUndefined()) ++present;
    }
    context->Exit();
    present_at_creation.push_back(present);
  }
  // One count per context, in order of creation. A count above 0 would mean that the handler
  // registered its functions before the delegates ran.
  std::vector<int> present_at_creation;

  IMPLEMENT_REFCOUNTING(GlobalWatcher);
};

// The watcher has to be in the set when the app is created, because the base fixture makes the
// first context in its constructor. The set holds a reference, so the caller need not keep one.
CefRefPtr<RendererApp> AppWithWatcher(CefRefPtr<GlobalWatcher> watcher) {
  RendererDelegateSet delegates;
  delegates.insert(watcher);
  return RendererApp::CreateForTesting(delegates);
}

class RegistrationTest : public BridgeTest {
 protected:
  // The base class is built before watcher_ exists, so the watcher is passed in as a temporary and
  // fetched back from the app's delegates. The static_cast holds only while the watcher is the
  // first delegate in that set.
  RegistrationTest() : BridgeTest(AppWithWatcher(new GlobalWatcher())) {
    watcher_ = static_cast<GlobalWatcher*>(
        app_->delegates_for_testing().begin()->get());
  }

  // typeof yields "undefined" for a name that doesn't exist instead of throwing, so a missing
  // function shows up as a word in the result. Each word is followed by a space, the last one too,
  // which is why kSixFunctions ends in one.
  std::string TypesOfBridgeFunctions(int64_t frame) {
    std::string types;
    for (const char* name : kBridgeFunctionNames)
      types += renderer_.Run(frame, std::string("typeof ") + name) + " ";
    return types;
  }

  CefRefPtr<GlobalWatcher> watcher_;
};

constexpr char kSixFunctions[] =
    "function function function function function function ";

// The 5 in the expected string is the six names less the deleted one; the name overwritten with a
// number is still a key of window. The three zeros at the end stand for the contexts of the
// constructor, the child and the reloaded main frame.
TEST_F(RegistrationTest, EveryNewContextGetsTheSixFunctionsAfterTheDelegates) {
  EXPECT_EQ(TypesOfBridgeFunctions(kMainFrame), kSixFunctions);
  // Page script may replace and delete them in its own context...
  EXPECT_EQ(
      renderer_.Run(
          kMainFrame,
          "cef_notify_is_ready = 5; delete cef_execute_command;"
          "typeof cef_notify_is_ready + ' ' + typeof cef_execute_command +"
          "' ' + Object.keys(window).filter(k => k.startsWith('cef_'))"
          "      .length"),
      "number undefined 5");
  // ...and every later context has all six again: a child frame, and the
  // main frame after a reload.
  renderer_.AddFrame(kBrowser, kChildFrame, kMainFrame, "child", "about:x");
  // This gives the child its first context; adding the frame does not, or the watcher would record
  // a fourth count.
  renderer_.Reload(kChildFrame);
  EXPECT_EQ(TypesOfBridgeFunctions(kChildFrame), kSixFunctions);
  renderer_.Reload(kMainFrame);  // a reload
  EXPECT_EQ(TypesOfBridgeFunctions(kMainFrame), kSixFunctions);
  // The delegates saw each context before any function was there.
  EXPECT_EQ(watcher_->present_at_creation, (std::vector<int>{0, 0, 0}));
}

// A context that counts Enter and Exit and passes everything on.
class CountingContext : public CefV8Context {
 public:
  // Wraps the real context rather than imitating it, so that registration through the wrapper
  // installs its functions on the page's real global object, where script can find them.
  explicit CountingContext(CefRefPtr<CefV8Context> real) : real_(real) {}
  CefRefPtr<CefTaskRunner> GetTaskRunner() override {
    return real_->GetTaskRunner();
  }
  bool IsValid() override { return real_->IsValid(); }
  CefRefPtr<CefBrowser> GetBrowser() override { return real_->GetBrowser(); }
  CefRefPtr<CefFrame> GetFrame() override { return real_->GetFrame(); }
  CefRefPtr<CefV8Value> GetGlobal() override { return real_->GetGlobal(); }
  // Counts calls, not successes: the number goes up before the real context answers. Exit does the
  // same, so equal counts show paired calls.
  bool Enter() override {
    ++enters;
    return real_->Enter();
  }
  bool Exit() override {
    ++exits;
    return real_->Exit();
  }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    return real_->IsSame(that);
  }
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override {
    return real_->Eval(code, script_url, start_line, retval, exception);
  }
  int enters = 0;
  int exits = 0;

 private:
  CefRefPtr<CefV8Context> real_;
  IMPLEMENT_REFCOUNTING(CountingContext);
};

// Calls the handler directly instead of reloading, because only then can the test choose the
// context object that is passed in. The pointer comparison shows that the handler stores that very
// object and not another one for the same context.
TEST_F(RegistrationTest, RegistrationEntersAndExitsOnceAndStoresItsObjects) {
  CefRefPtr<CefBrowser> browser = handler()->stored_browser_for_testing();
  CefRefPtr<CefFrame> frame = handler()->stored_frame_for_testing();
  ASSERT_TRUE(browser && frame);
  EXPECT_EQ(frame->GetIdentifier(), kMainFrame);
  // Without this the last check would prove nothing: the function would still be there from the
  // fixture's registration. Its return shows that the second registration installed it again.
  renderer_.Run(kMainFrame, "delete cef_apply_auto_size");
  CefRefPtr<CountingContext> counting =
      new CountingContext(frame->GetV8Context());
  handler()->RegisterBridgeFunctions(browser, frame, counting);
  EXPECT_EQ(counting->enters, 1);
  EXPECT_EQ(counting->exits, 1);
  EXPECT_EQ(handler()->stored_context_for_testing(), counting.get());
  EXPECT_EQ(renderer_.Run(kMainFrame, "typeof cef_apply_auto_size"),
            "function");
}

// The entry is compared only when has_entry is true; rows for values that can't be sent leave it
// empty.
struct PropertyCase {
  const char* value;  // script expression
  bool has_entry;     // index 1 present
  Entry entry;
};

// A value that is not a number, boolean or string does not stop the call: the message goes out
// with the name alone. Whoever reads the message must therefore check its size before taking index
// 1.
TEST_F(BridgeTest, PropertyValuesArriveWithTheirTypes) {
  // The NaN row can match only if Entry compares doubles by something other than ==, under which
  // NaN is not even equal to itself.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInfinity = std::numeric_limits<double>::infinity();
  // Script has one number type, so 3 and 3.0 are the same value and both arrive as an int. -0 goes
  // as a double because an int has no negative zero. The int range ends at 2147483647; 2147483648
  // is the first value above it to travel as a double.
  const PropertyCase kCases[] = {
      {"3", true, Entry::Int(3)},
      {"3.0", true, Entry::Int(3)},
      {"-0", true, Entry::Double(-0.0)},
      {"2.5", true, Entry::Double(2.5)},
      {"true", true, Entry::Bool(true)},
      {"false", true, Entry::Bool(false)},
      {"'s'", true, Entry::String(u"s")},
      {"''", true, Entry::String(u"")},
      {"'\\ud800'", true, Entry::String(u"\xd800")},
      {"2147483647", true, Entry::Int(2147483647)},
      {"-2147483648", true, Entry::Int(INT32_MIN)},
      // Integers above the int range travel as the number they are.
      {"2147483648", true, Entry::Double(2147483648.0)},
      {"4294967295", true, Entry::Double(4294967295.0)},
      {"4294967296", true, Entry::Double(4294967296.0)},
      {"-1", true, Entry::Int(-1)},
      {"1e100", true, Entry::Double(1e100)},
      {"NaN", true, Entry::Double(kNaN)},
      {"Infinity", true, Entry::Double(kInfinity)},
      {"-Infinity", true, Entry::Double(-kInfinity)},
      {"null", false, {}},
      {"undefined", false, {}},
      {"({})", false, {}},
      {"[]", false, {}},
      {"[1]", false, {}},
      {"(function () {})", false, {}},
      {"new Date(0)", false, {}},
      {"Symbol('x')", false, {}},
      {"10n", false, {}},
  };
  for (const PropertyCase& c : kCases) {
    SCOPED_TRACE(c.value);
    // Messages pile up across calls, so each case starts from an empty record; otherwise the size
    // check below would fail from the second case on.
    renderer_.output().Clear();
    EXPECT_EQ(renderer_.Run(
                  kMainFrame,
                  std::string("cef_notify_on_property_change({propName: 'p', "
                              "value: ") +
                      c.value + "})"),
              "undefined");
    // ASSERT rather than EXPECT, because the next lines index the first message, which must not
    // happen on an empty list.
    ASSERT_EQ(renderer_.output().messages().size(), 1u);
    EXPECT_EQ(renderer_.output().messages()[0].name,
              messages::kNotifyOnPropertyChange);
    Entries expected = {Entry::String(u"p")};
    if (c.has_entry) expected.push_back(c.entry);
    EXPECT_EQ(renderer_.output().messages()[0].args, expected);
  }
}

TEST_F(BridgeTest, PropertyNameIsTheStringOrEmpty) {
  const struct {
    const char* object;
    std::u16string name;
  } kCases[] = {
      {"{propName: 'width', value: 1}", u"width"},
      {"{propName: 'a\\ud83d\\ude00\\udc00', value: 1}", u"a\U0001F600\xdc00"},
      {"{value: 1}", u""},
      {"{propName: 5, value: 1}", u""},
      {"{propName: null, value: 1}", u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.object);
    renderer_.output().Clear();
    renderer_.Run(kMainFrame, std::string("cef_notify_on_property_change(") +
                                  c.object + ")");
    ASSERT_EQ(renderer_.output().messages().size(), 1u);
    EXPECT_EQ(renderer_.output().messages()[0].args,
              (Entries{Entry::String(c.name), Entry::Int(1)}));
  }
}

// The counts pin down the order of the type tests: integer, boolean, double, string, with one
// lookup for each test and one for the final read. So 7 takes 1 + 1, true 2 + 1, 2.5 3 + 1 and 's'
// 4 + 1, while null fails all four and is never read. 3000000000 passes the first test although it
// is sent as a double. Changing the order or caching the value changes what a page's getter
// observes.
TEST_F(BridgeTest, TheValueGetterRunsOncePerTypeTestAndRead) {
  const struct {
    const char* value;
    int lookups;
  } kCases[] = {
      {"7", 2},    {"3000000000", 2}, {"true", 3}, {"2.5", 4},
      {"null", 4}, {"({})", 4},       {"'s'", 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(
        renderer_.Run(kMainFrame,
                      std::string("var n = 0, names = 0;"
                                  "cef_notify_on_property_change({"
                                  "  get propName() { ++names; return 'p'; },"
                                  "  get value() { ++n; return ") +
                          c.value + "; }}); n + ',' + names"),
        std::to_string(c.lookups) + ",1");
  }
}

// Surplus arguments are ignored: cef_prepare_renderer(42) sends the process id, not 42. A command
// that is not a string goes out as an empty string, whereas a missing one throws. 3000000000 as a
// signed 32-bit value is 3000000000 - 4294967296 = -1294967296.
TEST_F(BridgeTest, TheOtherFunctionsSendTheirMessages) {
  const struct {
    const char* call;
    const char* name;
    Entries args;
  } kCases[] = {
      {"cef_notify_is_ready()", messages::kNotifyIsReady, {}},
      {"cef_notify_is_ready(1, 'x', {})", messages::kNotifyIsReady, {}},
      {"cef_apply_auto_size(800, 600, 0, 0)",
       messages::kApplyAutoSize,
       {Entry::Int(800), Entry::Int(600), Entry::Int(0), Entry::Int(0)}},
      {"cef_apply_auto_size(1, 2, 3, 4, 5)",
       messages::kApplyAutoSize,
       {Entry::Int(1), Entry::Int(2), Entry::Int(3), Entry::Int(4)}},
      // Non-integers become 0; 3000000000 keeps its 32 bits.
      {"cef_apply_auto_size(2.5, '7', null, 3000000000)",
       messages::kApplyAutoSize,
       {Entry::Int(0), Entry::Int(0), Entry::Int(0),
        Entry::Int(static_cast<int32_t>(3000000000u))}},
      {"cef_execute_command('open \\u00e9\\ud800 now', 'ignored')",
       messages::kExecuteCommand,
       {Entry::String(u"open \u00e9\xd800 now")}},
      {"cef_execute_command(5)",
       messages::kExecuteCommand,
       {Entry::String(u"")}},
      {"cef_prepare_renderer(42)",
       messages::kPrepareRenderer,
       {Entry::Int(static_cast<int32_t>(getpid()))}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.call);
    renderer_.output().Clear();
    EXPECT_EQ(renderer_.Run(kMainFrame, c.call), "undefined");
    ASSERT_EQ(renderer_.output().messages().size(), 1u);
    EXPECT_EQ(renderer_.output().messages()[0].name, c.name);
    EXPECT_EQ(renderer_.output().messages()[0].args, c.args);
    EXPECT_EQ(renderer_.output().messages()[0].target, PID_BROWSER);
  }
}

// The report has no message name of its own. It uses the one for property changes, and only the
// first argument, virtual_memory_check, tells it apart from a change reported by the page.
TEST_F(BridgeTest, MemoryReportTravelsAsAPropertyChange) {
  EXPECT_EQ(renderer_.Run(kMainFrame, "cef_check_browser_memory('ignored')"),
            "undefined");
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  const cef_standin::SentMessage& report = renderer_.output().messages()[0];
  EXPECT_EQ(report.name, messages::kNotifyOnPropertyChange);
  ASSERT_EQ(report.args.size(), 2u);
  EXPECT_EQ(report.args[0], Entry::String(u"virtual_memory_check"));
  ASSERT_EQ(report.args[1].type, VTYPE_INT);
  // Clamped to the int range rather than wrapped on a 64-bit build.
  EXPECT_GT(report.args[1].int_value, 0);
}

TEST_F(BridgeTest, MemoryAboveTwoGibibytesIsClampedNotWrapped) {
  // 3 GiB of address space reserved, not committed: a 64-bit process uses
  // more than the 32-bit target ever could.
  const size_t kReserve = size_t{3} << 30;
  void* reserved = mmap(nullptr, kReserve, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  renderer_.Run(kMainFrame, "cef_check_browser_memory()");
  // Unmapped before the assertions, so that a failing ASSERT, which returns from the test, can't
  // leave the reservation in place for the tests that follow.
  munmap(reserved, kReserve);
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].args[1], Entry::Int(INT32_MAX));
}

// Windows process ids pass 65,535 (this machine's never do): all 32 bits
// arrive, as a signed integer.
TEST_F(BridgeTest, TheProcessIdKeepsAllItsBits) {
  standin::ScopedKernel32ForTesting kernel32;
  // The rows sit where a narrower or clamped conversion would show. 65536 cut to 16 bits would be
  // 0. 0x80000000 has only the sign bit set and becomes INT32_MIN, and 0xfffffffc is 4294967292 -
  // 4294967296 = -4. Unlike the memory figure, an id is never clamped, since that would turn
  // different processes into one number.
  const struct {
    uint32_t process_id;
    int32_t sent;
  } kCases[] = {
      {65535, 65535},
      {65536, 65536},
      {0x12345678, 0x12345678},
      {0x7fffffff, INT32_MAX},
      {0x80000000u, INT32_MIN},
      {0xfffffffcu, -4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.process_id);
    standin::SetProcessIdForTesting(c.process_id);
    renderer_.output().Clear();
    renderer_.Run(kMainFrame, "cef_prepare_renderer()");
    ASSERT_EQ(renderer_.output().messages().size(), 1u);
    EXPECT_EQ(renderer_.output().messages()[0].args,
              Entries{Entry::Int(c.sent)});
  }
}

// The figure is the total less what is available, to the byte, and the
// largest int where it would not fit (a 64-bit process; never the 32-bit
// target); a memory status that can't be read sends nothing.
TEST_F(BridgeTest, TheMemoryFigureIsExactAndClampedAtTheIntsEdge) {
  standin::ScopedKernel32ForTesting kernel32;
  constexpr uint64_t kTwoGiB = uint64_t{1} << 31;
  // With a total of 2147483648, 2 bytes available leave 2147483646, sent exactly, and 1 byte
  // leaves 2147483647, the largest int. One more byte in use is the first figure to be clamped.
  // When more is available than the total the result must be 0: a plain unsigned subtraction would
  // wrap to a huge number and be reported as INT32_MAX.
  const struct {
    const char* what;
    uint64_t total;
    uint64_t available;
    int32_t sent;
  } kCases[] = {
      {"a renderer's use", kTwoGiB, kTwoGiB - 123456789, 123456789},
      {"64 KiB", kTwoGiB, kTwoGiB - 65536, 65536},
      {"nothing used", kTwoGiB, kTwoGiB, 0},
      {"more available than the total", kTwoGiB, kTwoGiB + 1, 0},
      {"2^31 - 2", kTwoGiB, 2, INT32_MAX - 1},
      {"2^31 - 1", kTwoGiB, 1, INT32_MAX},
      {"2^31", kTwoGiB + 5, 5, INT32_MAX},
      {"2^32 + 5, not wrapped to 5", (uint64_t{1} << 32) + 5, 0, INT32_MAX},
      {"128 TiB", uint64_t{1} << 47, 0, INT32_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    standin::SetMemoryStatusForTesting(
        standin::MemoryStatusForTesting{false, c.total, c.available});
    renderer_.output().Clear();
    renderer_.Run(kMainFrame, "cef_check_browser_memory()");
    ASSERT_EQ(renderer_.output().messages().size(), 1u);
    EXPECT_EQ(
        renderer_.output().messages()[0].args,
        (Entries{Entry::String(u"virtual_memory_check"), Entry::Int(c.sent)}));
  }
  // The leading true makes the memory status unreadable. The call has to throw here instead of
  // sending 0, because 0 is also the proper figure for a process that uses nothing.
  standin::SetMemoryStatusForTesting(standin::MemoryStatusForTesting{true});
  renderer_.output().Clear();
  EXPECT_EQ(renderer_.Run(kMainFrame,
                          "try { cef_check_browser_memory(); 'sent' }"
                          " catch (e) { e.name + ': ' + e.message }"),
            "Error: cef_check_browser_memory: the memory status could not be "
            "read");
  EXPECT_TRUE(renderer_.output().messages().empty());
}

TEST_F(BridgeTest, MalformedCallsThrowAndSendNothing) {
  const std::string kPropertyChange = "cef_notify_on_property_change: ";
  // Rows with a counter rely on one lookup per type test (integer, boolean, double, string) and
  // one for the read. With b, two lookups give false, so the boolean test passes, and the third,
  // the read, gives 's'. With c, four tests see 's' and the fifth lookup gives 5. With j, that
  // same fifth lookup throws.
  const struct {
    const char* call;
    std::string error;
  } kCases[] = {
      {"cef_notify_on_property_change()",
       kPropertyChange + "expected an object {propName, value} as argument 0"},
      {"cef_notify_on_property_change(5)",
       kPropertyChange + "expected an object {propName, value} as argument 0"},
      {"cef_notify_on_property_change('p')",
       kPropertyChange + "expected an object {propName, value} as argument 0"},
      {"cef_notify_on_property_change(null)",
       kPropertyChange + "expected an object {propName, value} as argument 0"},
      {"cef_notify_on_property_change(undefined, {propName: 'p', value: 1})",
       kPropertyChange + "expected an object {propName, value} as argument 0"},
      {"cef_notify_on_property_change({get propName() { throw 1; }, value: 1})",
       kPropertyChange + "could not read propName"},
      {"cef_notify_on_property_change({propName: 'p', "
       "get value() { throw new Error('x'); }})",
       kPropertyChange + "could not read value"},
      // The getter fails only on a later lookup.
      {"var k = 0; cef_notify_on_property_change({propName: 'p',"
       " get value() { if (k++) throw 1; return 2.5; }})",
       kPropertyChange + "could not read value"},
      {"var j = 0; cef_notify_on_property_change({propName: 'p',"
       " get value() { if (j++ == 4) throw 1; return 's'; }})",
       kPropertyChange + "could not read value"},
      // A getter that answers its test and the final read with different
      // kinds: the read would be a value the page never gave.
      {"var a = 0; cef_notify_on_property_change({propName: 'p',"
       " get value() { return a++ ? true : 1; }})",
       kPropertyChange + "value changed while it was read"},
      {"var b = 0; cef_notify_on_property_change({propName: 'p',"
       " get value() { return b++ == 2 ? 's' : false; }})",
       kPropertyChange + "value changed while it was read"},
      {"var c = 0; cef_notify_on_property_change({propName: 'p',"
       " get value() { return c++ == 4 ? 5 : 's'; }})",
       kPropertyChange + "value changed while it was read"},
      {"cef_execute_command()",
       "cef_execute_command: expected a command string as argument 0"},
      {"cef_apply_auto_size()",
       "cef_apply_auto_size: expected 4 arguments, got 0"},
      {"cef_apply_auto_size(1, 2, 3)",
       "cef_apply_auto_size: expected 4 arguments, got 3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.call);
    // The instanceof test matters for the rows whose getter throws 1: the page must catch the
    // bridge's own Error, naming the function, and not the value its getter threw.
    EXPECT_EQ(renderer_.Run(
                  kMainFrame,
                  std::string("try { ") + c.call +
                      "; 'no error' } catch (e) {"
                      " (e instanceof Error ? 'Error: ' : 'not an Error: ') +"
                      " e.message }"),
              "Error: " + c.error);
    // The record is not cleared between cases, so a message sent by one malformed call would also
    // fail every case after it.
    EXPECT_TRUE(renderer_.output().messages().empty());
  }
  // The bridge goes on working.
  renderer_.Run(kMainFrame, "cef_notify_is_ready()");
  EXPECT_EQ(renderer_.output().messages().size(), 1u);
}

TEST_F(BridgeTest, EachMessageGoesThroughTheCallersFrame) {
  // The child's context is now the one registered last, so a handler that sent through its stored
  // frame would mark the main frame's message with the child's id.
  renderer_.AddFrame(kBrowser, kChildFrame, kMainFrame, "child", "about:x");
  renderer_.Reload(kChildFrame);
  // Registration still stores the latest context's objects...
  EXPECT_EQ(handler()->stored_frame_for_testing()->GetIdentifier(),
            kChildFrame);
  // ...but each call is attributed to the frame whose script made it.
  renderer_.Run(kMainFrame, "cef_notify_is_ready()");
  renderer_.Run(kChildFrame, "cef_notify_is_ready()");
  ASSERT_EQ(renderer_.output().messages().size(), 2u);
  EXPECT_EQ(renderer_.output().messages()[0].frame_id, kMainFrame);
  EXPECT_EQ(renderer_.output().messages()[1].frame_id, kChildFrame);
  EXPECT_EQ(renderer_.output().messages()[0].browser_id, kBrowser);

  // With the last registered frame detached, the others keep sending.
  renderer_.DetachFrame(kChildFrame);
  renderer_.output().Clear();
  renderer_.Run(kMainFrame, "cef_execute_command('still here')");
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].frame_id, kMainFrame);

  // After a reload the new document's calls go out through its frame, and
  // the handler holds the new context. (Each object that crosses CEF's C API
  // gets a wrapper of its own: only IsSame tells two apart.)
  renderer_.Reload(kMainFrame);
  // Checked first because the next statement dereferences the stored context, which is null once
  // its context has been released.
  ASSERT_TRUE(handler()->stored_context_for_testing());
  EXPECT_TRUE(handler()->stored_context_for_testing()->IsSame(
      handler()->stored_frame_for_testing()->GetV8Context()));
  renderer_.output().Clear();
  renderer_.Run(kMainFrame, "cef_apply_auto_size(1, 2, 3, 4)");
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].frame_id, kMainFrame);
}

// Both frames have the same origin, which lets script in one reach the other's functions through
// frames[0] and parent.
class FramesTest : public BridgeTest {
 protected:
  // The main frame and a child of the same origin, the child's context
  // created last.
  FramesTest() : main_context_(handler()->stored_context_for_testing()) {
    // main_context_ was taken just before this, while the handler still stored the main frame's
    // context. The Reload below makes it store the child's, so the order matters.
    renderer_.AddFrame(kBrowser, kChildFrame, kMainFrame, "child",
                       "https://page/child");
    renderer_.Reload(kChildFrame);
  }

  // The sending frames in the order of their messages, since the record was last cleared.
  std::vector<int64_t> SenderFrames() const {
    std::vector<int64_t> frames;
    for (const cef_standin::SentMessage& message :
         renderer_.output().messages())
      frames.push_back(message.frame_id);
    return frames;
  }

  // A reference of the test's own, kept past the context's release. The test that calls HasOneRef
  // on it counts on this being the only one, so don't store the context a second time in the
  // fixture.
  CefRefPtr<CefV8Context> main_context_;
};

// The main frame calls first, yet the child's id is expected first: the sender is the frame the
// function belongs to, not the one whose script calls it.
TEST_F(FramesTest, AFunctionSpeaksForItsOwnFrameWhoeverCallsIt) {
  renderer_.Run(kMainFrame, "frames[0].cef_execute_command('main calls')");
  renderer_.Run(kChildFrame, "parent.cef_execute_command('the child calls')");
  EXPECT_EQ(SenderFrames(), (std::vector<int64_t>{kChildFrame, kMainFrame}));
}

TEST_F(FramesTest, AKeptFunctionWhoseFrameIsGoneThrowsAndSendsNothing) {
  // Each row passes arguments that its function accepts, so the error about the missing frame
  // can't be mistaken for an argument error.
  const struct {
    const char* function;
    const char* arguments;
  } kCalls[] = {
      {kNotifyIsReadyFunction, ""},
      {kNotifyOnPropertyChangeFunction, "{propName: 'p', value: 1}"},
      {kExecuteCommandFunction, "'c'"},
      {kApplyAutoSizeFunction, "1, 2, 3, 4"},
      {kPrepareRendererFunction, ""},
      {kCheckBrowserMemoryFunction, ""},
  };
  // The functions have to be copied while the child is attached; afterwards frames[0] no longer
  // leads to it.
  renderer_.Run(kMainFrame,
                "var kept = {}; for (const name in frames[0])"
                " if (name.startsWith('cef_'))"
                "   kept[name] = frames[0][name];");
  // The child goes, and another frame's context is registered after it.
  renderer_.DetachFrame(kChildFrame);
  // Leaves the handler with a live stored frame. If a call whose own frame is gone fell back on
  // the stored one, its message would go out as frame 12 instead of throwing.
  renderer_.AddFrame(kBrowser, 12, kMainFrame, "new", "https://page/new");
  renderer_.Reload(12);
  ASSERT_EQ(handler()->stored_frame_for_testing()->GetIdentifier(), 12);
  renderer_.output().Clear();
  for (const auto& call : kCalls) {
    SCOPED_TRACE(call.function);
    EXPECT_EQ(
        renderer_.Run(kMainFrame, std::string("try { kept.") + call.function +
                                      "(" + call.arguments +
                                      "); 'sent' } catch (e) {"
                                      " e.name + ': ' + e.message }"),
        std::string("Error: ") + call.function +
            ": the frame of this function is gone");
  }
  // Nothing went out, and the page's getters did not run for such a call.
  EXPECT_EQ(renderer_.Run(kMainFrame,
                          "var reads = 0; try { kept.cef_notify_on_property_"
                          "change({get propName() { return ++reads; }}) }"
                          " catch (e) {} reads"),
            "0");
  EXPECT_TRUE(renderer_.output().messages().empty());
  // The page's own functions speak for it as before.
  renderer_.Run(kMainFrame, "cef_notify_is_ready()");
  renderer_.Run(12, "cef_notify_is_ready()");
  EXPECT_EQ(SenderFrames(), (std::vector<int64_t>{kMainFrame, 12}));
}

// A getter that detaches the child's frame, or reloads it (the frame stays,
// its document and context go): the call came from a document that is gone,
// and sends nothing through the frame, which may hold another by now.
TEST_F(FramesTest, AFrameDetachedOrReloadedWhileItsCallReadsSendsNothing) {
  // A local reference for the lambdas below to capture; a member such as renderer_ can't be
  // captured by name.
  LibcefRenderer& process = renderer_;
  const struct {
    const char* name;
    std::function<void()> step;
  } kSteps[] = {
      {"detachChild", [&process] { process.DetachFrame(kChildFrame); }},
      {"reloadChild", [&process] { process.Reload(kChildFrame); }},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    process.AddFrame(kBrowser, kChildFrame, kMainFrame, "child",
                     "https://page/child");
    process.Reload(kChildFrame);
    // Creating the function and setting it on the global both need an entered context. It goes on
    // the main frame's window, where the getter passed to the child's function finds it by name.
    main_context_->Enter();
    main_context_->GetGlobal()->SetValue(
        step.name,
        CefV8Value::CreateFunction(step.name,
                                   new cef_standin::NativeStep(step.step)),
        V8_PROPERTY_ATTRIBUTE_NONE);
    main_context_->Exit();
    // The child is still there when the call starts, so a check made only at that point would
    // pass. The first lookup of value then runs the step, and the context must be checked again
    // before sending. After reloadChild the frame still exists with a new document, so looking for
    // a frame alone would not notice the change.
    EXPECT_EQ(renderer_.Run(kMainFrame,
                            "try { frames[0].cef_notify_on_property_change({"
                            " propName: 'p', get value() { " +
                                std::string(step.name) +
                                "(); return 1; }}); 'sent' } catch (e) {"
                                " e.message }"),
              "cef_notify_on_property_change: the frame of this function is "
              "gone");
    EXPECT_TRUE(renderer_.output().messages().empty());
    process.DetachFrame(kChildFrame);
  }
}

// Releases the two contexts in the order that tells them apart: the main frame's is not the stored
// one and must change nothing, while the child's must clear browser, frame and context together.
// The Reload at the end shows that a cleared handler takes a new registration as usual.
TEST_F(FramesTest, TheStoredObjectsGoWithTheirContext) {
  ASSERT_EQ(handler()->stored_frame_for_testing()->GetIdentifier(),
            kChildFrame);
  // Another context's release leaves them; their own context's takes them.
  renderer_.ReleaseContext(kMainFrame);
  EXPECT_EQ(handler()->stored_frame_for_testing()->GetIdentifier(),
            kChildFrame);
  renderer_.ReleaseContext(kChildFrame);
  EXPECT_EQ(handler()->stored_browser_for_testing(), nullptr);
  EXPECT_EQ(handler()->stored_frame_for_testing(), nullptr);
  EXPECT_EQ(handler()->stored_context_for_testing(), nullptr);
  // Nothing holds the released main document but this test.
  EXPECT_FALSE(main_context_->IsValid());
  EXPECT_TRUE(main_context_->HasOneRef());
  renderer_.Reload(kMainFrame);
  EXPECT_EQ(handler()->stored_frame_for_testing()->GetIdentifier(), kMainFrame);
}

TEST_F(BridgeTest, AReloadLetsGoOfTheOldContext) {
  // Keeps the old context object past the reload so that it can be examined. This is the single
  // reference that HasOneRef allows at the end.
  CefRefPtr<CefV8Context> old_context = handler()->stored_context_for_testing();
  // A call is made first, so that a reference to the calling context kept by the handler after a
  // call would show up in the final count.
  renderer_.Run(kMainFrame, "cef_notify_is_ready()");
  renderer_.Reload(kMainFrame);
  ASSERT_TRUE(handler()->stored_context_for_testing());
  EXPECT_FALSE(handler()->stored_context_for_testing()->IsSame(old_context));
  EXPECT_FALSE(old_context->IsValid());
  // Nobody but this test holds it any more.
  EXPECT_TRUE(old_context->HasOneRef());
}

// Both browsers share the process's one handler, and browser 2 registers last. The first message
// must still carry browser 1, which shows that the sender does not come from the stored browser.
TEST_F(BridgeTest, CallsFromTwoBrowsersKeepTheirBrowsers) {
  renderer_.AddBrowser(2, 20, "https://other/");
  renderer_.Reload(20);
  renderer_.Run(kMainFrame, "cef_notify_is_ready()");
  renderer_.Run(20, "cef_notify_is_ready()");
  ASSERT_EQ(renderer_.output().messages().size(), 2u);
  EXPECT_EQ(renderer_.output().messages()[0].browser_id, kBrowser);
  EXPECT_EQ(renderer_.output().messages()[1].browser_id, 2);
  EXPECT_EQ(renderer_.output().messages()[1].frame_id, 20);
}

}  // namespace
}  // namespace pellucid
