// The security review's points about the bridge, each with its test:
//   - a message is attributed only to the frame whose context carries the
//     called function: with two frames, a cross-origin child frame, a
//     detached frame and calls made while a context is released; a page
//     can't take the functions of a frame of another origin, and a function
//     it kept of a frame that is gone speaks for no frame at all;
//   - no message is built from a value that was not read from the calling
//     script: not from an earlier call, not from a message the host sent;
//     and a message once sent can't be read, changed or sent again by its
//     sender, as with CEF;
//   - SetDllDirectoryW is the very first call of the process.
// The product runs on CEF's wrapper in a renderer of libcef.so, which it
// meets only at CEF's C API: the contexts, values and functions the tests
// hold are libcef's, reached through CEF's glue.
// (The channel's limits are channel_limits_test.cc; the PE hardening flags
// of the Windows build are checked by tests/windows/check_pe.py.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/renderer_app.h"
#include "include/cef_process_message.h"
#include "renderer/query_router_delegate.h"
#include "testing/libcef_renderer.h"
#include "testing/recorded_output.h"

namespace pellucid {
namespace {

using cef_standin::Entries;
using cef_standin::Entry;
using cef_standin::LibcefRenderer;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kChildFrame = 11;
constexpr int64_t kOtherOriginFrame = 12;

// Keeps every context it is shown, by frame, and can run script in a
// context while it is being released (as an unload handler would).
class ContextKeeper : public RendererDelegate {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    contexts[frame->GetIdentifier()] = context;
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    if (script_on_release.empty()) return;
    CefRefPtr<CefV8Value> retval;
    CefRefPtr<CefV8Exception> exception;
    context->Eval(script_on_release, "unload.js", 1, retval, exception);
  }

  std::map<int64_t, CefRefPtr<CefV8Context>> contexts;
  std::string script_on_release;

 private:
  IMPLEMENT_REFCOUNTING(ContextKeeper);
};

class SecurityTest : public ::testing::Test {
 protected:
  SecurityTest()
      : keeper_(new ContextKeeper()),
        renderer_(MakeApp(), LibcefRenderer::kRecord) {}
  void SetUp() override {
    ASSERT_TRUE(renderer_.started());
    ASSERT_TRUE(renderer_.AddBrowser(kBrowser));
    ASSERT_TRUE(renderer_.AddFrame(kBrowser, kMainFrame, 0, "main",
                                   "https://app.example/"));
    ASSERT_TRUE(renderer_.AddFrame(kBrowser, kChildFrame, kMainFrame, "same",
                                   "https://app.example/child.html"));
    ASSERT_TRUE(renderer_.AddFrame(kBrowser, kOtherOriginFrame, kMainFrame,
                                   "ads", "https://elsewhere.example/ad.html"));
    ASSERT_TRUE(renderer_.Reload(kMainFrame));
    ASSERT_TRUE(renderer_.Reload(kChildFrame));
    ASSERT_TRUE(renderer_.Reload(kOtherOriginFrame));
  }
  ~SecurityTest() override { keeper_->contexts.clear(); }

  CefRefPtr<RendererApp> MakeApp() {
    RendererDelegateSet delegates;
    AddRendererDelegates(delegates);
    delegates.insert(keeper_);
    return RendererApp::CreateForTesting(delegates);
  }

  std::vector<int64_t> SenderFrames() const {
    std::vector<int64_t> frames;
    for (const cef_standin::SentMessage& message : renderer_.output().messages())
      frames.push_back(message.frame_id);
    return frames;
  }

  // A bridge function of `frame`'s current document, as a page holding a
  // reference to another frame's function would have it.
  CefRefPtr<CefV8Value> FunctionOf(int64_t frame, const char* name) {
    CefRefPtr<CefV8Context> context = keeper_->contexts[frame];
    context->Enter();
    CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(name);
    context->Exit();
    return function;
  }

  CefRefPtr<ContextKeeper> keeper_;
  LibcefRenderer renderer_;
};

constexpr const char* kEveryFunctionCall =
    "cef_notify_is_ready(); cef_notify_on_property_change({propName: 'p',"
    " value: 1}); cef_execute_command('c'); cef_apply_auto_size(1, 2, 3, 4);"
    " cef_prepare_renderer(); cef_check_browser_memory();";

TEST_F(SecurityTest, EveryMessageCarriesTheCallingFrame) {
  // The context created last is the other-origin child's; calls from each
  // frame, interleaved, still go out through their own frame.
  for (int64_t frame :
       {kMainFrame, kOtherOriginFrame, kChildFrame, kMainFrame}) {
    SCOPED_TRACE(frame);
    renderer_.output().Clear();
    renderer_.Run(frame, kEveryFunctionCall);
    EXPECT_EQ(SenderFrames(), std::vector<int64_t>(6, frame));
  }
}

TEST_F(SecurityTest, AFunctionCalledFromAnotherFrameSpeaksForItsOwnFrame) {
  // The main document calls the other-origin child's function (a page that
  // got hold of it): the message names the child, never the caller.
  CefRefPtr<CefV8Value> child_command =
      FunctionOf(kOtherOriginFrame, "cef_execute_command");
  ASSERT_TRUE(child_command && child_command->IsFunction());
  CefRefPtr<CefV8Context> main = keeper_->contexts[kMainFrame];
  main->Enter();
  CefV8ValueList arguments = {CefV8Value::CreateString("from main")};
  child_command->ExecuteFunctionWithContext(main, nullptr, arguments);
  main->Exit();
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].frame_id, kOtherOriginFrame);

  // Once that frame is detached, its function can speak for no frame at
  // all: nothing goes out, certainly not through the main frame.
  renderer_.DetachFrame(kOtherOriginFrame);
  renderer_.output().Clear();
  main->Enter();
  child_command->ExecuteFunctionWithContext(main, nullptr, arguments);
  main->Exit();
  EXPECT_TRUE(renderer_.output().messages().empty());
  EXPECT_EQ(renderer_.Run(kOtherOriginFrame, "cef_notify_is_ready()"),
            "threw Error: frame 12 has no script context");
  EXPECT_TRUE(renderer_.output().messages().empty());
  // The rest of the page goes on as before.
  renderer_.Run(kChildFrame, "cef_notify_is_ready()");
  EXPECT_EQ(SenderFrames(), std::vector<int64_t>{kChildFrame});
  main = nullptr;
  arguments.clear();
  child_command = nullptr;
}

TEST_F(SecurityTest, KeptFunctionsOfAGoneFrameSpeakForNoFrame) {
  // Script can't take the functions of a frame of another origin...
  EXPECT_EQ(renderer_.Run(kMainFrame,
                          "try { frames[1].cef_execute_command; 'taken' }"
                          " catch (e) { e.name }"),
            "SecurityError");
  // ...but it can keep those of one of its own.
  renderer_.Run(kMainFrame,
                "var command = frames[0].cef_execute_command;"
                " var query = frames[0].cefQuery;");
  renderer_.DetachFrame(kChildFrame);
  renderer_.AddFrame(kBrowser, 13, kMainFrame, "after",
                     "https://app.example/after.html");
  renderer_.Reload(13);
  renderer_.output().Clear();
  EXPECT_EQ(renderer_.Run(kMainFrame,
                          "try { command('in whose name?') } catch (e) {"
                          " e.message }"),
            "cef_execute_command: the frame of this function is gone");
  EXPECT_EQ(renderer_.Run(kMainFrame,
                          "try { query({request: 'r'}) } catch (e) {"
                          " e.message }"),
            "cefQuery: the frame of this function is gone");
  EXPECT_TRUE(renderer_.output().messages().empty());
  EXPECT_TRUE(renderer_.output().exceptions().empty());
}

TEST_F(SecurityTest, CallsDuringAContextsReleaseCarryThatFrame) {
  // The main frame's document unloads (a reload) and calls the bridge from
  // its unload script; the last registered frame is another one.
  keeper_->script_on_release = "cef_execute_command('unloading')";
  renderer_.ReleaseContext(kMainFrame);
  keeper_->script_on_release.clear();
  for (const cef_standin::SentMessage& message : renderer_.output().messages())
    EXPECT_EQ(message.frame_id, kMainFrame) << message;
  ASSERT_EQ(renderer_.output().MessagesNamed("cef_execute_command").size(), 1u);

  // After the release the old document is gone: its function sends nothing.
  renderer_.output().Clear();
  renderer_.Reload(kMainFrame);
  renderer_.Run(kMainFrame, "cef_notify_is_ready()");
  EXPECT_EQ(SenderFrames(), std::vector<int64_t>{kMainFrame});
}

TEST_F(SecurityTest, NothingIsSentThatTheScriptDidNotGive) {
  // A call that fails leaves nothing behind for the next one: no stale
  // fourth integer, no stale property value.
  renderer_.Run(
      kMainFrame,
      "cef_apply_auto_size(1, 2, 3, 4);"
      "try { cef_apply_auto_size(5, 6, 7); } catch (e) {}"
      "cef_notify_on_property_change({propName: 'a', value: 'secret'});"
      "try { cef_notify_on_property_change({propName: 'b',"
      " get value() { throw 1; }}); } catch (e) {}"
      "cef_notify_on_property_change({propName: 'c'});"
      "cef_execute_command('x'); cef_execute_command(7);");
  ASSERT_EQ(renderer_.output().messages().size(), 5u);
  EXPECT_EQ(
      renderer_.output().messages()[0].args,
      (Entries{Entry::Int(1), Entry::Int(2), Entry::Int(3), Entry::Int(4)}));
  EXPECT_EQ(renderer_.output().messages()[1].args,
            (Entries{Entry::String(u"a"), Entry::String(u"secret")}));
  EXPECT_EQ(renderer_.output().messages()[2].args,
            (Entries{Entry::String(u"c")}));
  EXPECT_EQ(renderer_.output().messages()[3].args,
            (Entries{Entry::String(u"x")}));
  EXPECT_EQ(renderer_.output().messages()[4].args, (Entries{Entry::String(u"")}));

  // Messages from the host are never turned into messages to the host, not
  // even ones named like the bridge's.
  renderer_.output().Clear();
  for (const char* name : {"cef_execute_command", "cef_notify_is_ready",
                           "ClientRenderer.FocusedNodeChanged"}) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetString(0, "from the host");
    EXPECT_FALSE(
        renderer_.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER, message));
  }
  // A router answer for a query that was never made is the router's, and
  // is dropped.
  CefRefPtr<CefProcessMessage> answer =
      CefProcessMessage::Create("cefQueryMsg");
  CefRefPtr<CefListValue> args = answer->GetArgumentList();
  args->SetInt(0, 1);
  args->SetInt(1, 999);
  args->SetBool(2, true);
  args->SetString(3, "forged answer");
  EXPECT_TRUE(
      renderer_.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER, answer));
  EXPECT_TRUE(renderer_.output().messages().empty());
  EXPECT_TRUE(renderer_.output().exceptions().empty());
}

TEST_F(SecurityTest, AMessageOnceSentIsGoneFromItsSender) {
  // CEF takes a sent message's contents and invalidates the sender's
  // reference: what a sender keeps can't be read, changed or sent again.
  CefRefPtr<CefFrame> frame = keeper_->contexts[kMainFrame]->GetFrame();
  ASSERT_TRUE(frame);
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create("cef_execute_command");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, "once");
  frame->SendProcessMessage(PID_BROWSER, message);
  EXPECT_FALSE(message->IsValid());
  EXPECT_FALSE(message->GetArgumentList());
  EXPECT_FALSE(args->SetString(0, "changed after it was sent"));
  ::testing::internal::CaptureStderr();
  frame->SendProcessMessage(PID_BROWSER, message);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].args,
            (Entries{Entry::String(u"once")}));
}

// The very first thing the process does, whatever it is started as, is to
// take the current directory out of the library search order.
TEST(ProcessStartSecurityTest, SetDllDirectoryIsTheFirstCall) {
  for (const char* type : {"renderer", "gpu-process", "utility", ""}) {
    SCOPED_TRACE(type);
    const std::string report = ::testing::TempDir() + "dll_first_report.txt";
    std::remove(report.c_str());
    const std::string command = std::string(PELLUCID_EXE) + " --type=" + type +
                                " --standin-report=" + report;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(report);
    std::string line;
    std::vector<std::string> calls;
    while (std::getline(file, line)) {
      if (line.rfind("call ", 0) == 0) calls.push_back(line);
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "call SetDllDirectoryW \"\"");
    for (size_t i = 1; i < calls.size(); ++i)
      EXPECT_NE(calls[i].rfind("call SetDllDirectoryW", 0), 0u);
  }
}

}  // namespace
}  // namespace pellucid
