// An exception that no script catches reaches the product's renderer
// delegates through CEF's OnUncaughtException only in a renderer that the
// browser process started with a stack size for it, as CEF delivers it; the
// stack trace is as deep as that size allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/renderer_app.h"
#include "include/cef_command_line.h"
#include "include/cef_v8.h"
#include "renderer/renderer_delegate.h"
#include "testing/libcef_renderer.h"

namespace pellucid {
namespace {

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;

// Each exception's description, copied while the callback runs.
struct Reported {
  int browser_id = 0;
  int64_t frame_id = 0;
  bool context_entered = false;
  std::string message;
  int line = 0;
  std::vector<std::string> functions;  // innermost first
  std::vector<int> lines;
};

class UncaughtRecorder : public RendererDelegate {
 public:
  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override {
    Reported report;
    report.browser_id = browser->GetIdentifier();
    report.frame_id = frame->GetIdentifier();
    CefRefPtr<CefV8Context> entered = CefV8Context::GetEnteredContext();
    report.context_entered = entered && entered->IsSame(context);
    report.message = exception->GetMessage().ToString();
    report.line = exception->GetLineNumber();
    for (int i = 0; i < stack_trace->GetFrameCount(); ++i) {
      CefRefPtr<CefV8StackFrame> frame_of_stack = stack_trace->GetFrame(i);
      report.functions.push_back(
          frame_of_stack->GetFunctionName().ToString());
      report.lines.push_back(frame_of_stack->GetLineNumber());
    }
    reports.push_back(report);
    if (throw_when_told) {
      // Uncaught again, from a function that native code calls.
      CefRefPtr<CefV8Value> thrower =
          context->GetGlobal()->GetValue("thrower");
      if (thrower && thrower->IsFunction())
        thrower->ExecuteFunction(nullptr, CefV8ValueList());
    }
  }
  std::vector<Reported> reports;
  bool throw_when_told = false;

 private:
  IMPLEMENT_REFCOUNTING(UncaughtRecorder);
};

// The renderer's command line as a browser process would pass it: with the
// switch when `stack_size` is not null.
CefRefPtr<CefCommandLine> RendererCommandLine(const char* stack_size) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->AppendSwitchWithValue("type", "renderer");
  if (stack_size)
    command_line->AppendSwitchWithValue("uncaught-exception-stack-size",
                                        stack_size);
  return command_line;
}

constexpr char kThrowsThreeDeep[] =
    "function inner() { throw new Error('boom'); }\n"
    "function outer() { inner(); }\n"
    "function start() { outer(); }\n"
    "start();\n";

TEST(UncaughtExceptionTest, DelegatesGetTheStackAsDeepAsTheSwitchAsks) {
  struct Case {
    const char* stack_size;
    std::vector<std::string> functions;
    std::vector<int> lines;
  };
  const Case kCases[] = {
      {"1", {"inner"}, {1}},
      {"2", {"inner", "outer"}, {1, 2}},
      // The script's own code is the outermost frame, without a name.
      {"10", {"inner", "outer", "start", ""}, {1, 2, 3, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stack_size);
    CefRefPtr<UncaughtRecorder> recorder = new UncaughtRecorder();
    cef_standin::LibcefRenderer renderer(
        RendererApp::CreateForTesting({recorder}),
        RendererCommandLine(c.stack_size));
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(renderer.OpenPage(kBrowser, kMainFrame, "https://page/"));
    recorder->reports.clear();  // whatever opening the page reported

    EXPECT_EQ(renderer.Run(kMainFrame, kThrowsThreeDeep), "threw Error: boom");

    ASSERT_EQ(recorder->reports.size(), 1u);
    const Reported& report = recorder->reports[0];
    EXPECT_EQ(report.browser_id, kBrowser);
    EXPECT_EQ(report.frame_id, kMainFrame);
    EXPECT_TRUE(report.context_entered);
    EXPECT_EQ(report.message, "Error: boom");
    EXPECT_EQ(report.line, 1);
    EXPECT_EQ(report.functions, c.functions);
    EXPECT_EQ(report.lines, c.lines);
  }
}

// The other ways an exception goes uncaught: a callback of the page's (a
// microtask), and a handler that throws while it is told of one, which is
// not told again.
TEST(UncaughtExceptionTest, CallbacksOfThePageAreReportedAndNoneRecurses) {
  CefRefPtr<UncaughtRecorder> recorder = new UncaughtRecorder();
  cef_standin::LibcefRenderer renderer(
      RendererApp::CreateForTesting({recorder}), RendererCommandLine("4"));
  ASSERT_TRUE(renderer.OpenPage(kBrowser, kMainFrame, "https://page/"));
  recorder->reports.clear();

  EXPECT_EQ(renderer.Run(kMainFrame,
                         "queueMicrotask(function later() {\n"
                         "  throw new TypeError('in a microtask');\n"
                         "}); 1"),
            "1");
  ASSERT_EQ(recorder->reports.size(), 1u);
  EXPECT_EQ(recorder->reports[0].message, "TypeError: in a microtask");
  EXPECT_EQ(recorder->reports[0].line, 2);
  ASSERT_FALSE(recorder->reports[0].functions.empty());
  EXPECT_EQ(recorder->reports[0].functions[0], "later");

  recorder->reports.clear();
  recorder->throw_when_told = true;
  EXPECT_EQ(renderer.Run(kMainFrame,
                         "function thrower() { throw new Error('again'); }\n"
                         "throw new Error('first');"),
            "threw Error: first");
  ASSERT_EQ(recorder->reports.size(), 1u);
  EXPECT_EQ(recorder->reports[0].message, "Error: first");
}

// Without the switch, or with 0, CEF never calls OnUncaughtException;
// what the browser process hears of is the same either way.
TEST(UncaughtExceptionTest, NotDeliveredWithoutAStackSize) {
  const char* const kStackSizes[] = {nullptr, "0", "-3", "many"};
  for (const char* stack_size : kStackSizes) {
    SCOPED_TRACE(stack_size ? stack_size : "(no switch)");
    CefRefPtr<UncaughtRecorder> recorder = new UncaughtRecorder();
    cef_standin::LibcefRenderer renderer(
        RendererApp::CreateForTesting({recorder}),
        RendererCommandLine(stack_size), cef_standin::LibcefRenderer::kRecord);
    ASSERT_TRUE(renderer.OpenPage(kBrowser, kMainFrame, "https://page/"));
    const size_t before = renderer.output().exceptions().size();

    EXPECT_EQ(renderer.Run(kMainFrame, kThrowsThreeDeep), "threw Error: boom");
    EXPECT_EQ(renderer.Run(kMainFrame,
                           "queueMicrotask(() => { throw 1; }); 2"),
              "2");

    EXPECT_TRUE(recorder->reports.empty());
    EXPECT_EQ(renderer.output().exceptions().size(), before + 2);
  }
}

}  // namespace
}  // namespace pellucid
