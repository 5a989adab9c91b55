// Frames that reach each other as in a browser: parent, top, frames,
// window[i], length and frameElement follow the frame tree; same-origin
// windows use each other's objects; a window of another origin answers
// only what HTML lets it, and throws a SecurityError DOMException for the
// rest; a function kept from a released context still runs, with that
// context, invalid, as the current one.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/renderer_fixture.h"

namespace cef_standin {
namespace {

// What CEF shows a native function's handler about the current context.
struct Seen {
  bool valid = false;
  bool has_frame = false;
  bool has_browser = false;
  bool is_creators = false;  // IsSame the context the function was made in
};

// Puts a native function `probe` into every new context, which records what
// its handler sees, and keeps every context by frame.
class ProbingApp : public CefApp,
                   public CefRenderProcessHandler,
                   public CefV8Handler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    contexts[frame->GetIdentifier()] = context;
    context->GetGlobal()->SetValue("probe",
                                   CefV8Value::CreateFunction("probe", this),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
  }
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
    Seen seen;
    seen.valid = current && current->IsValid();
    seen.has_frame = current && current->GetFrame();
    seen.has_browser = current && current->GetBrowser();
    seen.is_creators = current && creator && current->IsSame(creator);
    calls.push_back(seen);
    retval = CefV8Value::CreateString("probed");
    return true;
  }

  std::map<int64_t, CefRefPtr<CefV8Context>> contexts;
  CefRefPtr<CefV8Context> creator;  // what is_creators compares with
  std::vector<Seen> calls;

  IMPLEMENT_REFCOUNTING(ProbingApp);
};

constexpr int kBrowser = 1;
constexpr int64_t kMain = 10;   // https://app.example/
constexpr int64_t kSame = 11;   // https://app.example/child.html
constexpr int64_t kOther = 12;  // https://ads.example:8443/ad.html
constexpr int64_t kDeep = 13;   // in kOther: https://APP.example:443/x
constexpr int64_t kBlank = 14;  // about:blank, in kMain
constexpr int64_t kLate = 15;   // made by a test, in kMain

class FrameTreeTest : public ::testing::Test {
 protected:
  FrameTreeTest() : app_(new ProbingApp()), renderer_(app_) {
    renderer_.AddBrowser(kBrowser, kMain, "https://app.example/");
    process().CreateFrame(kBrowser, kSame, kMain, "same",
                          "https://app.example/child.html");
    process().CreateFrame(kBrowser, kOther, kMain, "other",
                          "https://ads.example:8443/ad.html");
    process().CreateFrame(kBrowser, kDeep, kOther, "deep",
                          "https://APP.example:443/x");
    process().CreateFrame(kBrowser, kBlank, kMain, "blank", "about:blank");
    for (int64_t frame : {kMain, kSame, kOther, kDeep, kBlank})
      process().CreateContext(frame);
  }
  ~FrameTreeTest() override {
    app_->contexts.clear();
    app_->creator = nullptr;
  }

  RendererProcess& process() { return renderer_.process(); }
  std::string Run(int64_t frame, const std::string& code) {
    return renderer_.Run(frame, code);
  }

  CefRefPtr<ProbingApp> app_;
  RendererFixture renderer_;
};

// How a cross-origin access failed, or "no error".
constexpr char kCatch[] =
    " ; 'no error' } catch (e) { [e.name, e.code, e instanceof DOMException,"
    " e instanceof Error, e.constructor === DOMException].join(' ') }";

std::string Try(const std::string& code) { return "try { " + code + kCatch; }

TEST_F(FrameTreeTest, WindowsFollowTheFrameTree) {
  const struct {
    int64_t frame;
    const char* script;
    const char* value;
  } kCases[] = {
      {kMain,
       "parent === window && top === window && frames === window &&"
       " self === window && frameElement === null",
       "true"},
      {kMain, "length", "3"},  // same, other, blank; deep is other's
      {kMain, "[0, 1, 2].map(i => frames[i] === window[i]).join()",
       "true,true,true"},
      {kMain, "frames[0] === frames[0] && frames[3] === undefined", "true"},
      {kMain, "frames[0].parent === window && frames[0].top === window",
       "true"},
      {kSame, "parent === top && parent.frames[0] === window", "true"},
      {kMain, "[origin, frames[0].origin, frames[2].origin].join()",
       "https://app.example,https://app.example,https://app.example"},
      // The grandchild, in a frame of another origin, is reachable through
      // it and has the main frame's origin: host in lower case, the
      // default port left out.
      {kMain, "frames[1][0].origin + ' ' + (frames[1][0].top === window)",
       "https://app.example true"},
      {kDeep, "top.frames[0].origin", "https://app.example"},
      // frameElement: the element in the parent's document, the same one
      // each time, whose contentWindow is the frame's window.
      {kSame,
       "[frameElement.tagName, frameElement.name, frameElement.src,"
       " frameElement === frameElement,"
       " frameElement.contentWindow === window].join()",
       "IFRAME,same,https://app.example/child.html,true,true"},
      {kMain, "frames[0].frameElement === frames[0].frameElement", "true"},
      // ...and null where the parent's document is of another origin.
      {kOther, "frameElement", "null"},
      {kDeep, "frameElement", "null"},
      // parent and the others are [Replaceable]; top is not.
      {kBlank, "parent = 5; top = 6; [parent, top === window.top].join()",
       "5,true"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Run(c.frame, c.script), c.value);
  }
}

TEST_F(FrameTreeTest, SameOriginWindowsShareTheirObjects) {
  EXPECT_EQ(Run(kSame,
                "var shared = {n: 1}; function twice(x) { return 2 * x;"
                " } 'ok'"),
            "ok");
  EXPECT_EQ(Run(kMain,
                "frames[0].shared.n += 1; frames[0].fromMain = [1, 2];"
                "frames[0].twice(21)"),
            "42");
  EXPECT_EQ(Run(kSame, "shared.n + ',' + fromMain.length"), "2,2");
  // about:blank takes its parent's origin.
  EXPECT_EQ(Run(kBlank, "parent.frames[0].shared.n"), "2");
  EXPECT_EQ(Run(kMain, "frames[2].origin"), "https://app.example");
}

TEST_F(FrameTreeTest, AnotherOriginsWindowThrowsASecurityError) {
  Run(kOther, "var secret = 's'; function f() {}");
  const std::string kRefused = "SecurityError 18 true true true";
  const struct {
    int64_t frame;
    const char* access;
    std::string outcome;
  } kCases[] = {
      {kMain, "frames[1].secret", kRefused},
      {kMain, "frames[1].f", kRefused},
      {kMain, "frames[1].cef_execute_command", kRefused},
      {kMain, "frames[1].secret = 1", kRefused},
      {kMain, "frames[1].newName = 1", kRefused},
      {kMain, "delete frames[1].top", kRefused},
      {kMain, "Object.defineProperty(frames[1], 'x', {value: 1})", kRefused},
      {kMain, "'secret' in frames[1]", kRefused},
      {kMain, "frames[1].hasOwnProperty('secret')", kRefused},
      {kMain, "String(frames[1])", kRefused},
      {kMain, "frames[1][1]", kRefused},  // it has one child frame
      {kOther, "parent.frames[0].shared", kRefused},
      {kOther, "top.document", kRefused},
      // What HTML allows: the frame tree, and nothing of the page's own.
      {kMain, "frames[1].window === frames[1] && frames[1].self === frames[1]",
       "no error"},
      {kMain, "frames[1].parent === window && frames[1].top === window",
       "no error"},
      {kMain, "frames[1].length === 1 && frames[1].frames === frames[1]",
       "no error"},
      {kMain, "frames[1].location === undefined", "no error"},
      {kMain, "Object.getPrototypeOf(frames[1]) === null", "no error"},
      {kMain, "Object.keys(frames[1]).length === 0", "no error"},
      {kMain, "Object.prototype.toString.call(frames[1])", "no error"},
      {kOther, "parent === top && parent.length === 3", "no error"},
      // A built-in method is not handed the window behind the wrapper.
      {kMain, "Map.prototype.get.call(frames[1], 1)",
       "TypeError  false true false"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.access);
    EXPECT_EQ(Run(c.frame, Try(c.access)), c.outcome);
  }
  // The allowed reads give what they should.
  EXPECT_EQ(Run(kMain, "Object.getOwnPropertyNames(frames[1]).join()"),
            "0,window,self,location,close,closed,focus,blur,frames,length,"
            "top,opener,parent,postMessage");
  EXPECT_EQ(Run(kMain, "frames[1] === frames[1] && frames[1][0].origin"),
            "https://app.example");
  // The message names the caller's origin and the property.
  EXPECT_EQ(Run(kMain, "try { frames[1].secret } catch (e) { e.message }"),
            "Blocked a frame with origin \"https://app.example\" from accessing"
            " property \"secret\" of a cross-origin frame.");
  EXPECT_EQ(Run(kMain, "try { frames[1].secret } catch (e) { String(e) }"),
            "SecurityError: Blocked a frame with origin "
            "\"https://app.example\" from accessing property \"secret\" of a "
            "cross-origin frame.");
  // A getter taken from a window of this origin can't read another's.
  EXPECT_EQ(Run(kMain, Try("Object.getOwnPropertyDescriptor(window, "
                           "'frameElement').get.call(frames[1])")),
            kRefused);
}

TEST_F(FrameTreeTest, DOMExceptionIsAnErrorAsInBrowsers) {
  EXPECT_EQ(
      Run(kMain,
          "const e = new DOMException('m', 'SecurityError');"
          "[Object.getPrototypeOf(DOMException.prototype) === Error.prototype,"
          " e instanceof Error, e.name, e.message, e.code, String(e),"
          " Object.prototype.toString.call(e), DOMException.SECURITY_ERR,"
          " e.SECURITY_ERR, typeof e.stack, new DOMException().name,"
          " new DOMException('x', 'Odd').code].join()"),
      "true,true,SecurityError,m,18,SecurityError: m,[object DOMException],"
      "18,18,string,Error,0");
  EXPECT_EQ(Run(kMain, Try("DOMException('m')")),
            "TypeError  false true false");
  // A page that replaces its DOMException still gets the real one thrown.
  EXPECT_EQ(Run(kMain,
                "DOMException = null; try { frames[1].x } catch (e) {"
                " e.constructor.name + ' ' + e.name }"),
            "DOMException SecurityError");
}

TEST_F(FrameTreeTest, FileAndOpaqueOriginsAreTheirOwn) {
  // file: documents are each of an origin of their own ("null"); an
  // about:blank frame in one shares its origin.
  process().CreateBrowser(2);
  process().CreateFrame(2, 20, 0, "main", "file:///pages/main.html");
  process().CreateFrame(2, 21, 20, "blank", "about:blank");
  process().CreateFrame(2, 22, 20, "file", "file:///pages/child.html");
  process().CreateFrame(2, 23, 20, "data", "data:text/html,<p>");
  for (int64_t frame : {20, 21, 22, 23}) process().CreateContext(frame);
  EXPECT_EQ(Run(20, "var mine = 1; origin + ' ' + frames[0].origin"),
            "null null");
  EXPECT_EQ(Run(21, "parent.mine"), "1");
  EXPECT_EQ(Run(20, Try("frames[1].x")), "SecurityError 18 true true true");
  EXPECT_EQ(Run(20, Try("frames[2].x")), "SecurityError 18 true true true");
  EXPECT_EQ(Run(22, Try("parent.mine")), "SecurityError 18 true true true");
  // Browsers don't reach each other.
  EXPECT_EQ(Run(20, "top === window && length"), "3");
  EXPECT_EQ(Run(kMain, "length"), "3");
}

TEST_F(FrameTreeTest, ATreeThatChangesIsReadAnew) {
  Run(kMain, "var kept = frames[0]; var keptFirstChild = window[0];");
  // A reload of the child: frames[0] is its new document's window.
  process().CreateContext(kSame);
  EXPECT_EQ(Run(kMain, "frames[0] !== kept && frames[0].parent === window"),
            "true");
  // The released document's window is in no frame tree any more.
  EXPECT_EQ(Run(kMain, "[kept.parent, kept.top, kept.length].join()"), ",,0");
  // A detached frame leaves the list; a new one joins it at the end.
  process().DetachFrame(kSame);
  EXPECT_EQ(Run(kMain, "length + ' ' + frames[0].length"), "2 1");
  process().CreateFrame(kBrowser, kLate, kMain, "late",
                        "https://app.example/late");
  EXPECT_EQ(Run(kMain, "length"), "2");  // no document yet
  process().CreateContext(kLate);
  EXPECT_EQ(Run(kMain, "length + ' ' + (window[2].frameElement.name)"),
            "3 late");
  // A frame whose parent's document is released has no parent until the
  // parent has a new one.
  process().ReleaseContext(kMain);
  EXPECT_EQ(Run(kLate, "[parent, top, frameElement].join()"), ",,");
  process().CreateContext(kMain);
  EXPECT_EQ(Run(kLate, "parent === top && parent.frames[2] === window"),
            "true");
}

TEST_F(FrameTreeTest, AKeptFunctionRunsWithItsReleasedContext) {
  Run(kMain,
      "var probeOfChild = frames[0].probe; var g = frames[0].eval("
      "'(function () { return probe() + \" by \" + origin; })');");
  app_->creator = app_->contexts[kSame];
  EXPECT_EQ(Run(kMain, "probeOfChild()"), "probed");
  process().DetachFrame(kSame);
  EXPECT_FALSE(app_->creator->IsValid());
  // The function still runs, as CEF calls the handler: the current context
  // is the function's own, released, with no frame and no browser.
  EXPECT_EQ(Run(kMain, "probeOfChild() + ' ' + g()"),
            "probed probed by https://app.example");
  ASSERT_EQ(app_->calls.size(), 3u);
  EXPECT_TRUE(app_->calls[0].valid && app_->calls[0].has_frame &&
              app_->calls[0].has_browser && app_->calls[0].is_creators);
  for (size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(app_->calls[i].valid);
    EXPECT_FALSE(app_->calls[i].has_frame);
    EXPECT_FALSE(app_->calls[i].has_browser);
    EXPECT_TRUE(app_->calls[i].is_creators);
  }
  // The released context runs no script from outside.
  EXPECT_EQ(Run(kSame, "1"), "threw Error: frame 11 has no script context");
}

}  // namespace
}  // namespace cef_standin
