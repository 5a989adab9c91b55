// The page environment inside the simulated renderer: the DOM made only
// when a page touches it, timers that go with their context, and the
// lifetime of the nodes that focus changes pass.
#include "runtime/page/page_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/renderer_fixture.h"

namespace cef_standin {
namespace {

// Keeps the nodes of focus changes past their callback.
class FocusApp : public CefApp, public CefRenderProcessHandler {
 public:
  // The app is its own render process handler, so one object both configures the renderer and
  // hears its focus changes.
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  // Runs synchronously inside the page's focus() or blur() call. A null node means that the focus
  // left every element.
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    // An entry is the tag name, a space, the form control type and, for an editable node, "
    // editable". The space after the tag is unconditional, so an element without a control type
    // gives two in a row, as in "DIV  editable"; expectations must spell both.
    log.push_back(node ? node->GetElementTagName().ToString() + " " +
                             node->GetFormControlElementType().ToString() +
                             (node->IsEditable() ? " editable" : "")
                       : "none");
    // Kept on purpose beyond the period in which the node may be used, so that a test can call it
    // afterwards. Null nodes are left out, so this list can be shorter than the log.
    if (node) nodes.push_back(node);
  }

  // One entry for each callback in order, "none" included.
  std::vector<std::string> log;
  // The references keep the node objects alive, not their link to the element, which ends with the
  // callback.
  std::vector<CefRefPtr<CefDOMNode>> nodes;

  // Both base classes leave AddRef and Release to the final class; this gives them one shared
  // count, so a CefRefPtr to either base keeps the whole object.
  IMPLEMENT_REFCOUNTING(FocusApp);
};

class PageRuntimeTest : public ::testing::Test {
 protected:
  // The renderer takes app_, so app_ has to be declared, and with that initialised, before it.
  // Checks in a constructor have to be EXPECT: the ASSERT macros return a value-less return, which
  // a constructor does not allow.
  PageRuntimeTest() : app_(new FocusApp()), renderer_(app_) {
    EXPECT_TRUE(renderer_.AddBrowser(1, 10, "https://a.test/"));
    // Only the context is made here. No HTML is loaded, which leaves the document to be made by
    // the first script that touches it.
    EXPECT_TRUE(renderer_.process().CreateContext(10));
  }

  // Declared first so that it is destroyed last, after the renderer that calls it. Tests read the
  // focus log through it.
  CefRefPtr<FocusApp> app_;
  RendererFixture renderer_;
};

// Gives "function" while `document` is still an accessor and "undefined" once it has become a
// plain value. Reading the descriptor does not run the getter, so the check can be repeated
// without making the DOM itself.
constexpr char kIsLazy[] =
    "typeof Object.getOwnPropertyDescriptor(globalThis, 'document').get";

// Walks one context from untouched to made, then shows that a second context is still untouched.
TEST_F(PageRuntimeTest, TheDomIsMadeOnlyWhenThePageTouchesIt) {
  // Timers and the clock are there at once; the document is a getter that
  // has not run.
  EXPECT_EQ(renderer_.Run(10, "typeof setTimeout + typeof performance.now"),
            "functionfunction");
  // The script before this used only timers and the clock, which must not bring the DOM with them.
  EXPECT_EQ(renderer_.Run(10, kIsLazy), "function");
  // `typeof` reads the global's value and so runs its getter. Any DOM global will do to make the
  // document; the script never names `document`.
  EXPECT_EQ(renderer_.Run(10, "typeof Node"), "function");
  // Making the DOM for Node has replaced the accessor of `document` too.
  EXPECT_EQ(renderer_.Run(10, kIsLazy), "undefined");
  // No page was loaded into this frame, yet its document carries the frame's URL and counts as
  // fully loaded.
  EXPECT_EQ(renderer_.Run(10, "document.URL + ' ' + document.readyState"),
            "https://a.test/ complete");
  // Another context of the renderer still has none.
  ASSERT_TRUE(
      renderer_.process().CreateFrame(1, 11, 10, "child", "about:blank"));
  // This context is created after frame 10 has its DOM, so it would show any state that leaked
  // from one context to the next.
  ASSERT_TRUE(renderer_.process().CreateContext(11));
  EXPECT_EQ(renderer_.Run(11, kIsLazy), "function");
}

// The DOM's globals are made on a context's global only when script first
// looks one up, yet every way of looking sees them as the global's own
// accessors all along, and what script does to one stays done.
TEST_F(PageRuntimeTest, TheDomGlobalsAreOwnPropertiesBeforeTheyAreMade) {
  // The script's last value, turned into text, is compared with `expected`.
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  // The cases only inspect, delete or redefine globals. The last one looks from outside:
  // parent.frames lists the children in order, and the newest is the frame that runs the script.
  // It is the sixth case, so it runs in frame 16 and reads parent.frames[5], its own window
  // reached through the parent.
  const Case kCases[] = {
      {"in", "'fetch' in window", "true"},
      {"own descriptor",
       "const d = Object.getOwnPropertyDescriptor(window, 'localStorage');"
       "[typeof d.get, typeof d.set, d.enumerable, d.configurable].join(' ')",
       "function function false true"},
      {"listed with the global's own names",
       "['document', 'onload', 'XPathResult'].map("
       "n => Object.getOwnPropertyNames(window).includes(n)).join(' ')",
       "true true true"},
      {"deleted stays deleted",
       "delete window.onmessage; delete window.navigator;"
       "['onmessage' in window, typeof navigator,"
       "Object.getOwnPropertyNames(window).includes('navigator')].join(' ')",
       "false undefined false"},
      {"redefined stays as script made it",
       "Object.defineProperty(window, 'screen', {value: 7});"
       "screen + ' ' + typeof Object.getOwnPropertyDescriptor(window, "
       "'screen').get",
       "7 undefined"},
      {"from the parent's window",
       "parent.frames[parent.frames.length - 1].hasOwnProperty('Range')",
       "true"},
  };
  // Each case gets a new child frame, and so a global that no earlier case has changed. A deleted
  // `navigator` or a redefined `screen` would otherwise show up in the next case.
  int64_t frame = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(renderer_.process().CreateFrame(1, frame, 10, "child",
                                                "https://a.test/c"));
    ASSERT_TRUE(renderer_.process().CreateContext(frame));
    EXPECT_EQ(renderer_.Run(frame, c.script), c.expected);
    // Checked inside the loop so that the trace names the case that threw.
    EXPECT_TRUE(renderer_.sink().exceptions().empty());
    ++frame;
  }
  // None of that made a document; touching one still does.
  EXPECT_EQ(renderer_.Run(11, kIsLazy), "function");
  // Frame 11 ran only the `'fetch' in window` case, which asks whether a name exists without
  // reading its value. Its document is therefore still to be made, and this read makes it.
  EXPECT_EQ(renderer_.Run(11, "document.URL"), "https://a.test/c");
  EXPECT_EQ(renderer_.Run(11, kIsLazy), "undefined");
}

// The first document of a renderer compiles the DOM's code as it runs, and
// the first to load a bundle on demand (selectors, forms) that bundle's;
// the later ones start from what they compiled. Code that no document ran
// before still compiles in each, and each realm keeps its own classes.
TEST_F(PageRuntimeTest, LaterDocumentsRunWhatTheFirstNeverRan) {
  // Makes the renderer's first document and runs just the little code that a title needs, so that
  // the script below finds much that has not run yet.
  EXPECT_EQ(renderer_.Run(10, "document.title = 'first'; document.title"),
            "first");
  // Uses parts that setting a title does not: the HTML parser, a tree walker, a structural
  // selector and form validation. The walker starts at the body but returns only what is below it,
  // hence UL,LI,LI; the last item's text is "b"; the two final values are true because errors have
  // a stack and an empty, unconstrained input is valid.
  constexpr char kUnusedSoFar[] =
      "const parsed = new DOMParser().parseFromString("
      "  '<ul><li>a</li><li>b</li></ul>', 'text/html');"
      "const walker = parsed.createTreeWalker(parsed.body, "
      "  NodeFilter.SHOW_ELEMENT);"
      "const names = [];"
      "while (walker.nextNode()) names.push(walker.currentNode.tagName);"
      "names.join(',') + ' ' + parsed.querySelectorAll('li:last-child')[0]"
      "  .textContent + ' ' + (new Error('x').stack !== undefined) + ' ' +"
      "document.createElement('input').checkValidity()";
  // The later documents go first, before frame 10 runs the same script, so this code is first
  // needed in a document that did not compile the bundle.
  for (int64_t frame : {11, 12}) {
    ASSERT_TRUE(renderer_.process().CreateFrame(
        1, frame, 10, "child" + std::to_string(frame), "https://a.test/c"));
    ASSERT_TRUE(renderer_.process().CreateContext(frame));
    EXPECT_EQ(renderer_.Run(frame, kUnusedSoFar), "UL,LI,LI b true true")
        << "frame " << frame;
  }
  // Now the first document runs what its successors have already used.
  EXPECT_EQ(renderer_.Run(10, kUnusedSoFar), "UL,LI,LI b true true");
  // Sharing compiled code must not mean sharing objects. The three Node classes differ from one
  // another, and a <p> made by the second child is an instance of that child's HTMLElement but not
  // of frame 10's, which gives the closing false.
  EXPECT_EQ(renderer_.Run(10,
                          "[frames[0].Node !== Node, frames[1].Node !== "
                          "frames[0].Node, frames[1].document.createElement("
                          "'p') instanceof frames[1].HTMLElement, "
                          "frames[1].document.createElement('p') instanceof "
                          "HTMLElement].join()"),
            "true,true,true,false");
  EXPECT_TRUE(renderer_.sink().exceptions().empty());
}

// Each document defines most HTML element classes only when the parser,
// createElement or script first asks for one, after the document is made; whichever comes first, the
// class is the same one, with its superclass, its interface name and its
// members.
TEST_F(PageRuntimeTest, ElementClassesAreTheSameWhateverAsksForThemFirst) {
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  // Each script approaches a class from another side. In the parser's case three steps lead from
  // the cell to the table, because the parser puts a <tbody> between <table> and <tr>. In the last
  // case the page's own value 5 stays in the global while the element still gets the real class:
  // replacing a global must not reach into the parser or createElement.
  const Case kCases[] = {
      {"made with the document",
       "String(document.body) + String(document.head) + "
       "(document.body instanceof HTMLBodyElement)",
       "[object HTMLBodyElement][object HTMLHeadElement]true"},
      {"the parser first",
       "document.body.innerHTML = '<table><tr><td>x</td></tr></table>';"
       "const td = document.querySelector('td');"
       "[String(td), td instanceof HTMLTableCellElement,"
       " td.constructor === HTMLTableCellElement || Object.getPrototypeOf("
       "   td.constructor.prototype) === HTMLTableCellElement.prototype,"
       " td.parentNode.parentNode.parentNode instanceof HTMLTableElement,"
       " String(td.parentNode)].join()",
       "[object HTMLTableDataCellElement],true,true,true,"
       "[object HTMLTableRowElement]"},
      {"the global first",
       "const C = HTMLVideoElement; const v = document.createElement('video');"
       "[v instanceof C, v.constructor === C, String(v), 'poster' in v,"
       " C.prototype instanceof HTMLMediaElement, typeof C].join()",
       "true,true,[object HTMLVideoElement],true,true,function"},
      {"a subclass before its superclass",
       "const a = document.createElement('audio');"
       "[a instanceof HTMLMediaElement, 'autoplay' in a, String(a)].join()",
       "true,true,[object HTMLAudioElement]"},
      {"a link's URL parts",
       "const a = document.createElement('a'); a.href = 'https://x.test/p?q#h';"
       "a.pathname + a.search + a.hash + ' ' + (a instanceof HTMLAnchorElement)",
       "/p?q#h true"},
      {"listed before it is made",
       "Object.getOwnPropertyNames(window).includes('HTMLMeterElement') + ' ' +"
       "('HTMLMeterElement' in window)",
       "true true"},
      {"replaced before it is made",
       "window.HTMLSpanElement = 5;"
       "const s = document.createElement('span');"
       "[HTMLSpanElement, String(s), s instanceof HTMLElement].join()",
       "5,[object HTMLSpanElement],true"},
  };
  int64_t frame = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(renderer_.process().CreateFrame(
        1, frame, 10, "child" + std::to_string(frame), "https://a.test/c"));
    ASSERT_TRUE(renderer_.process().CreateContext(frame));
    // Makes the document before the case runs, so that the case's script is what asks for the
    // class and not the making of the document.
    EXPECT_EQ(renderer_.Run(frame, "typeof document"), "object");
    EXPECT_EQ(renderer_.Run(frame, c.script), c.expected);
    ++frame;
  }
  EXPECT_TRUE(renderer_.sink().exceptions().empty());
}

// A document without form controls installs its forms the first time it
// needs them: its first control's class, a click, FormData or
// ValidityState. Whichever comes first, controls behave as forms make
// them, and what the page did to the globals before stays.
TEST_F(PageRuntimeTest, FormsAreThereWhenADocumentFirstNeedsThem) {
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  // In the first case the form counts two controls, the text input and the checkbox inside the
  // label. Clicking the label checks that box, and the required input is valid because it holds
  // "b", which gives "2,true,true,b". The last case takes `click` before any control exists and
  // compares it afterwards: installing the forms must not swap a method that a page may already
  // have saved.
  const Case kCases[] = {
      {"controls parsed later",
       "document.body.innerHTML = '<form><input name=a value=b required>"
       "<label>x<input type=checkbox></label></form>';"
       "const form = document.querySelector('form');"
       "document.querySelector('label').click();"
       "[form.elements.length, form.checkValidity(), "
       " document.querySelector('[type=checkbox]').checked,"
       " new FormData(form).get('a')].join()",
       "2,true,true,b"},
      {"a control made by script",
       "const box = document.createElement('input'); box.type = 'checkbox';"
       "document.body.append(box); box.click();"
       "box.checked + ' ' + box.validity.valid",
       "true true"},
      {"FormData first",
       "const data = new FormData(); data.append('k', 'v');"
       "data.get('k') + ' ' + typeof ValidityState",
       "v function"},
      {"globals the page replaced before",
       "window.FormData = 7; ValidityState = 8;"
       "document.body.innerHTML = '<form><input name=a></form>';"
       "[FormData, ValidityState, "
       " document.querySelector('form').elements.length].join()",
       "7,8,1"},
      {"click() is one method throughout",
       "const click = HTMLElement.prototype.click;"
       "const button = document.createElement('button');"
       "(click === HTMLElement.prototype.click) + ' ' + "
       "(button.click === click)",
       "true true"},
  };
  int64_t frame = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(renderer_.process().CreateFrame(
        1, frame, 10, "child" + std::to_string(frame), "https://a.test/c"));
    ASSERT_TRUE(renderer_.process().CreateContext(frame));
    // The document made here holds no controls, so its forms are not installed until the script of
    // the case calls for them.
    EXPECT_EQ(renderer_.Run(frame, "typeof document"), "object");
    EXPECT_EQ(renderer_.Run(frame, c.script), c.expected);
    ++frame;
  }
  EXPECT_TRUE(renderer_.sink().exceptions().empty());
}

// Ranges, the network, selectors and style declarations come to a
// document the first time its page uses them; what the page sees of them
// is the same whenever that is.
TEST_F(PageRuntimeTest, WhatADocumentLoadsOnFirstUseIsTheSameAsEver) {
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  // The replaced Range shows that the document uses its own class and not the global: the global
  // stays 5 while the new range still names its constructor "Range". In the last case the value of
  // the try statement is the script's result, so a selector that did not throw would give "no
  // error" instead of "true".
  const Case kCases[] = {
      {"a range and the selection",
       "const r = document.createRange();"
       "[r instanceof Range, r.constructor === Range,"
       " getSelection() === document.getSelection(),"
       " getSelection() instanceof Selection, Range.START_TO_END].join()",
       "true,true,true,true,1"},
      {"Range replaced before the first range",
       "window.Range = 5; const r = document.createRange();"
       "[Range, r.constructor.name, r.collapsed].join()",
       "5,Range,true"},
      {"the network's classes",
       "const x = new XMLHttpRequest();"
       "[typeof x.open, 'onload' in x, fetch.length,"
       " new Headers({a: '1'}).get('a'), new Response('t').status,"
       " fetch === window.fetch].join()",
       "function,true,2,1,200,true"},
      {"selectors and style",
       "document.body.innerHTML = '<p class=x style=\"color: red\">a</p>';"
       "const p = document.querySelector('p.x');"
       "[p.style.color, p.matches('.x'), p.closest('body') === document.body,"
       " document.querySelectorAll('p, body').length].join()",
       "red,true,true,2"},
      {"a selector's error",
       "try { document.querySelector('p['); 'no error' }"
       "catch (e) { e instanceof Error }",
       "true"},
  };
  int64_t frame = 11;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(renderer_.process().CreateFrame(
        1, frame, 10, "child" + std::to_string(frame), "https://a.test/c"));
    ASSERT_TRUE(renderer_.process().CreateContext(frame));
    // With the document already there, what the case's script uses is loaded by that script.
    EXPECT_EQ(renderer_.Run(frame, "typeof document"), "object");
    EXPECT_EQ(renderer_.Run(frame, c.script), c.expected);
    ++frame;
  }
  EXPECT_TRUE(renderer_.sink().exceptions().empty());
}

TEST_F(PageRuntimeTest, ReleasedContextsTakeTheirTimersWithThem) {
  // The callback would send a message if it ever ran. Its delay of 5 ms keeps it pending, as the
  // clock moves only when the test advances it.
  renderer_.Run(10, "setTimeout(() => cef_execute_command('late'), 5)");
  EXPECT_TRUE(renderer_.process().has_timers());
  ASSERT_TRUE(renderer_.process().ReleaseContext(10));
  // Releasing the context must drop its timers at once: a callback left behind would later run in
  // a context that is gone.
  EXPECT_FALSE(renderer_.process().has_timers());
  // False means that there was no timer to advance to. The loops elsewhere in these tests end on
  // this value.
  EXPECT_FALSE(renderer_.process().AdvanceClock());
  EXPECT_TRUE(renderer_.sink().console().empty());
}

// A page may hold on to a function of a frame that has since gone. Calling it must still look
// normal to the caller, with a positive number as the id, but the callback is not to run.
TEST_F(PageRuntimeTest, ADetachedFramesTimersGiveIdsThatNeverFire) {
  ASSERT_TRUE(
      renderer_.process().CreateFrame(1, 11, 10, "child", "https://a.test/c"));
  ASSERT_TRUE(renderer_.process().CreateContext(11));
  // Saved while the child is attached, since frames[0] no longer leads to it after the detach.
  renderer_.Run(10, "globalThis.childSetTimeout = frames[0].setTimeout");
  ASSERT_TRUE(renderer_.process().DetachFrame(11));
  EXPECT_EQ(renderer_.Run(10,
                          "const id = childSetTimeout(() => "
                          "cef_execute_command('late'), 0);"
                          "typeof id + ' ' + (id > 0)"),
            "number true");
  // Runs out whatever timers there are, even the one with delay 0; without this a callback that
  // was merely still waiting would pass for one that never fires.
  while (renderer_.process().AdvanceClock()) {
  }
  EXPECT_TRUE(renderer_.sink().MessagesNamed("cef_execute_command").empty());
  EXPECT_TRUE(renderer_.sink().exceptions().empty());
}

// Moves the focus from an input to a select and then away from both, and looks at the nodes inside
// and after their callbacks.
TEST_F(PageRuntimeTest, NodesAreOverTheElementAndValidOnlyInTheirCallback) {
  renderer_.Run(
      10,
      "document.body.innerHTML = '<input type=search><select></select>';"
      "document.querySelector('input').focus();"
      "document.querySelector('select').focus();"
      "document.querySelector('select').blur();");
  // Three entries for three steps: going straight from one element to the other reports only the
  // new one, with no "none" in between. A select without `multiple` has the type select-one and is
  // not editable.
  EXPECT_EQ(app_->log, (std::vector<std::string>{"INPUT search editable",
                                                 "SELECT select-one", "none"}));
  // Two nodes for three callbacks, as the blur passed null. This has to be an ASSERT because the
  // code below indexes the list.
  ASSERT_EQ(app_->nodes.size(), 2u);
  // Kept past the callback: every method fails loudly.
  testing::internal::CaptureStderr();
  // The same node reported itself editable during its callback, as the log shows. Now it answers
  // false, so a late caller gets a harmless default along with the message on stderr.
  EXPECT_FALSE(app_->nodes[0]->IsEditable());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "CefDOMNode::IsEditable on a node whose callback has returned"),
            std::string::npos);
}

// Runs `code`, then every timer it set, and returns what it left in
// `globalThis.result`.
std::string RunToEnd(RendererFixture& renderer, int64_t frame_id,
                     const std::string& code) {
  // "unset" overwrites the result of the run before, so code that never sets its own cannot pass
  // with an old one. The braces give `const` and `let` a block of their own, which lets many
  // pieces of code in the same context declare the same names.
  renderer.Run(frame_id, "globalThis.result = 'unset'; {" + code + "}");
  // Ends when no timer is left. Code that starts an interval has to clear it, or this loop goes on
  // for good.
  while (renderer.process().AdvanceClock()) {
  }
  // Read only now, since timers and promise jobs may have set it after the first script returned.
  // String() lets numbers, booleans and arrays be compared as text.
  return renderer.Run(frame_id, "String(globalThis.result)");
}

// One piece of page code and the text it must leave in `result` when everything it started has
// finished.
struct PlatformCase {
  const char* what;
  const char* code;  // sets `result`, now or in a later task
  const char* result;
};

TEST_F(PageRuntimeTest, ThePlatformBehavesAsChromiumDoes) {
  // Some results worked out: the encoded text takes 1 + 2 + 4 = 7 bytes and decodes to 1 + 1 + 2 =
  // 4 UTF-16 units. The invalid byte 0xff becomes U+FFFD, whose literal is split before "A"
  // because A would be read as another hex digit. The observer case ends on 'sync', which the
  // callback then overwrites, proving that it ran later. The event path of 4 is body, html,
  // document and window.
  const PlatformCase kCases[] = {
      {"URL", "result = new URL('../b?x=1#h', 'https://a.test/p/q').href",
       "https://a.test/b?x=1#h"},
      {"URL hosts: ASCII, and those that need UTS #46's tables",
       "result = [new URL('http://A.Test/').host,"
       "new URL('http://\\u00c9xample.test/').host,"
       "new URL('http://xn--xample-9ua.test/').host].join(' ')",
       "a.test xn--xample-9ua.test xn--xample-9ua.test"},
      {"URLSearchParams",
       "const p = new URLSearchParams('a=1&b=2&a=3'); p.sort();"
       "result = p.getAll('a') + ' ' + p",
       "1,3 a=1&a=3&b=2"},
      {"text encoding",
       "const b = new TextEncoder().encode('h\\u00e9\\ud83d\\ude00');"
       "result = b.length + ' ' + new TextDecoder().decode(b).length + ' ' +"
       "new TextDecoder().decode(new Uint8Array([0xff, 0x41]))",
       "7 4 \xEF\xBF\xBD" "A"},
      {"base64", "result = btoa('hi?') + ' ' + atob(' aGk/ ') + ' ' +"
                 "(() => { try { atob('a'); } catch (e) { return e.name; } })()",
       "aGk/ hi? InvalidCharacterError"},
      {"structuredClone",
       "const o = { d: new Date(5), m: new Map([[1, 2]]) }; o.self = o;"
       "const c = structuredClone(o);"
       "result = [c !== o, c.self === c, c.d.getTime(), c.m.get(1),"
       "(() => { try { structuredClone(() => 1); } catch (e) {"
       "return e instanceof DOMException && e.name; } })()].join(' ')",
       "true true 5 2 DataCloneError"},
      {"crypto",
       "const u = crypto.randomUUID();"
       "result = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]/.test(u) + ' ' +"
       "crypto.getRandomValues(new Uint32Array(3)).length",
       "true 3"},
      {"AbortController",
       "const c = new AbortController(); let seen = '';"
       "c.signal.onabort = () => { seen = 'abort'; }; c.abort();"
       "result = seen + ' ' + c.signal.aborted + ' ' + c.signal.reason.name",
       "abort true AbortError"},
      {"storage",
       "localStorage.setItem('b', 1); localStorage.a = 'x';"
       "result = localStorage.length + ' ' + localStorage.key(0) + ' ' +"
       "localStorage.getItem('b') + ' ' + Object.keys(localStorage)",
       "2 a 1 a,b"},
      {"MutationObserver, as a microtask",
       "const seen = []; new MutationObserver((records, observer) => {"
       "for (const r of records) seen.push(r.type + ':' + (r.attributeName ||"
       "r.addedNodes.length)); result = seen.join(' '); observer.disconnect(); })"
       ".observe(document.body, { childList: true, attributes: true,"
       "subtree: true }); document.body.append('t', document.createElement('p'));"
       "document.body.setAttribute('x', 1); result = 'sync'",
       "childList:1 childList:1 attributes:x"},
      {"requestAnimationFrame on the virtual clock",
       "requestAnimationFrame((t) => { result = t >= 16 && t < 17; })", "true"},
      {"event listener options",
       "const t = new EventTarget(); let n = 0;"
       "t.addEventListener('x', () => n++, { once: true });"
       "t.addEventListener('x', (e) => e.preventDefault(), { passive: true });"
       "const e = new Event('x', { cancelable: true });"
       "t.dispatchEvent(e); t.dispatchEvent(new Event('x'));"
       "result = n + ' ' + e.defaultPrevented",
       "1 false"},
      {"events reach the window",
       "let path = ''; window.addEventListener('ping', (e) => {"
       "path = e.composedPath().length; });"
       "document.body.dispatchEvent(new Event('ping', { bubbles: true }));"
       "result = path",
       "4"},
      {"event constructors",
       "const i = new InputEvent('input', { data: 'a', inputType: 'insertText' });"
       "const f = new FocusEvent('focus', { relatedTarget: document.body });"
       "result = i.data + i.inputType + ' ' + (f.relatedTarget === document.body)"
       "+ ' ' + (new SubmitEvent('submit').submitter)",
       "ainsertText true null"},
      {"dataset, getRootNode, replaceChildren",
       "const d = document.createElement('div'); d.dataset.fooBar = 'x';"
       "d.replaceChildren('a', document.createElement('i'));"
       "result = d.getAttribute('data-foo-bar') + ' ' + d.childNodes.length +"
       "' ' + (d.firstChild.getRootNode() === d)",
       "x 2 true"},
      {"shadow roots",
       "const h = document.createElement('div');"
       "const r = h.attachShadow({ mode: 'closed' }); r.innerHTML = '<b>x</b>';"
       "result = h.shadowRoot + ' ' + r.host.tagName + ' ' +"
       "(r.firstChild.getRootNode() === r) + ' ' +"
       "(r.firstChild.getRootNode({ composed: true }) === h)",
       "null DIV true true"},
      {"custom elements",
       "const log = []; customElements.define('x-a', class extends HTMLElement {"
       "static get observedAttributes() { return ['v']; }"
       "connectedCallback() { log.push('connected'); }"
       "disconnectedCallback() { log.push('disconnected'); }"
       "attributeChangedCallback(n, o, v) { log.push(n + '=' + v); } });"
       "const e = document.createElement('x-a'); document.body.append(e);"
       "e.setAttribute('v', 2); e.remove();"
       "result = log.join(' ') + ' ' + (e instanceof HTMLElement)",
       "connected v=2 disconnected true"},
      {"contentEditable reflected",
       "const d = document.createElement('div'); d.contentEditable = 'true';"
       "const a = d.getAttribute('contenteditable') + d.isContentEditable;"
       "d.contentEditable = 'inherit';"
       "result = a + ' ' + d.hasAttribute('contenteditable')",
       "truetrue false"},
      {"window.onload and handler attributes",
       "document.body.setAttribute('onclick', 'result = this.tagName + event.type');"
       "document.body.click()",
       "BODYclick"},
      {"the fixed viewport",
       "result = [innerWidth, innerHeight, matchMedia('(max-width: 800px)').matches,"
       "matchMedia('(min-width: 801px)').matches, CSS.escape('1a b')].join(' ')",
       "800 600 true false \\31 a\\ b"},
      {"WeakRef", "result = new WeakRef({}) instanceof WeakRef", "true"},
  };
  // All cases share frame 10 and its document, so what one leaves behind, such as nodes in the
  // body or entries in localStorage, is there for those after it. Keep that in mind when adding or
  // moving a case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunToEnd(renderer_, 10, c.code), c.result);
  }
  EXPECT_TRUE(renderer_.sink().exceptions().empty());
}

// Drives one form through five steps that build on each other, from an empty required field to a
// reset.
TEST_F(PageRuntimeTest, FormsSubmitValidateAndReset) {
  // The `invalid` event does not bubble, so the form can hear it from its controls only with a
  // capturing listener, hence the `true`. The submit listener cancels the submission, which keeps
  // the page where it is, and logs the submitter and the entries.
  renderer_.Run(10,
                "document.body.innerHTML = `<form>"
                "<label>Agree <input type=checkbox name=ok></label>"
                "<input name=mail type=email required>"
                "<input name=n type=number min=1 max=5 value=3>"
                "<button id=go>Go</button><button type=reset>R</button>"
                "</form>`;"
                "globalThis.form = document.querySelector('form');"
                "globalThis.go = document.getElementById('go');"
                "globalThis.log = [];"
                "form.addEventListener('invalid', (e) => log.push("
                "'invalid ' + e.target.name + ': ' + e.target.validationMessage),"
                "true);"
                "form.addEventListener('submit', (e) => { e.preventDefault();"
                "log.push('submit by ' + e.submitter.id + ' ' +"
                "[...new FormData(form)].join(';')); });");
  // The order matters, as each step starts from the values the last one left. The mail field goes
  // from empty to "ada" to a valid address, and only then does a submit event come; its entries
  // follow document order. 9 exceeds the maximum of 5. The reset brings back the initial values:
  // unchecked, empty and 3, where the empty mail leaves two spaces in "false  3".
  const struct {
    const char* code;
    const char* log;
  } kSteps[] = {
      {"go.click()",
       "invalid mail: Please fill out this field."},
      {"form.elements.mail.value = 'ada'; form.requestSubmit()",
       "invalid mail: Please include an '@' in the email address. 'ada' is "
       "missing an '@'."},
      {"form.elements.mail.value = 'a@b.c'; document.querySelector('label')"
       ".click(); go.click()",
       "submit by go ok,on;mail,a@b.c;n,3"},
      {"form.elements.n.value = 9; form.checkValidity()",
       "invalid n: Value must be less than or equal to 5."},
      {"document.querySelector('[type=reset]').click();"
       "log.push([form.elements.ok.checked, form.elements.mail.value,"
       "form.elements.n.value].join(' '))",
       "false  3"},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.code);
    // The log is emptied and read within one script, which works because validation, submit and
    // reset events are all dispatched before the call that causes them returns.
    EXPECT_EQ(renderer_.Run(10, "log = []; " + std::string(step.code) +
                                    "; log.join(' | ')"),
              step.log);
  }
}

// The page hears of an uncaught exception (or a rejection no handler took)
// first; the host only of those the page leaves alone, and of what an error
// listener throws itself (with no second event).
TEST_F(PageRuntimeTest, UncaughtExceptionsReachTheWindowBeforeTheHost) {
  // The listeners choose their behaviour by the thrown value: 'cancel' is kept from the host with
  // preventDefault(), 'rethrow' makes the listener itself throw, and the rest is only noted down.
  renderer_.Run(
      10,
      "globalThis.heard = [];"
      "addEventListener('error', (e) => {"
      "  heard.push(e.message);"
      "  if (e.error === 'cancel') e.preventDefault();"
      "  if (e.error === 'rethrow') throw new Error('from the listener');"
      "});"
      "addEventListener('unhandledrejection', (e) => {"
      "  heard.push('rejection ' + e.reason);"
      "  if (e.reason === 'cancel') e.preventDefault();"
      "});"
      "addEventListener('rejectionhandled', (e) => {"
      "  heard.push('handled ' + e.reason);"
      "});");
  // `heard` is what the page noted and `host` what got past it; only the page's text has the
  // "Uncaught " prefix. For 'rethrow' the listener's own error comes first, since it is thrown
  // while the original is still being offered to the page. A rejection that gets its handler in
  // the same script is not reported. One handled 5 ms later has already been reported to both, and
  // then brings a `rejectionhandled` event to the page alone.
  const struct {
    const char* code;
    const char* heard;
    std::vector<std::u16string> host;
  } kCases[] = {
      {"setTimeout(() => { throw new TypeError('left'); })",
       "Uncaught TypeError: left",
       {u"TypeError: left"}},
      {"setTimeout(() => { throw 'cancel'; })", "Uncaught cancel", {}},
      {"setTimeout(() => { throw 'rethrow'; })",
       "Uncaught rethrow",
       {u"Error: from the listener", u"rethrow"}},
      {"reportError(new RangeError('handed over'))",
       "Uncaught RangeError: handed over",
       {u"RangeError: handed over"}},
      {"reportError('cancel')", "Uncaught cancel", {}},
      {"Promise.reject('left'); Promise.reject('caught').catch(() => {})",
       "rejection left",
       {u"left"}},
      {"Promise.reject('cancel')", "rejection cancel", {}},
      {"const late = Promise.reject('late');"
       "setTimeout(() => late.catch(() => {}), 5)",
       "rejection late | handled late",
       {u"late"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // The sink gathers exceptions over the whole test, so without this each case would also see
    // those of the cases before it.
    renderer_.sink().Clear();
    renderer_.Run(10, std::string("heard = []; ") + c.code);
    // Several cases throw from a timer, so nothing has been heard or reported for them until the
    // clock has moved.
    while (renderer_.process().AdvanceClock()) {
    }
    EXPECT_EQ(renderer_.Run(10, "heard.join(' | ')"), c.heard);
    std::vector<std::u16string> host;
    // Only the message texts are compared, in the order in which the host received them.
    for (const auto& e : renderer_.sink().exceptions()) host.push_back(e.message);
    EXPECT_EQ(host, c.host);
  }
}

// A plain <div> can take the focus here only because the script made it editable first, and the
// node has to reflect that state.
TEST_F(PageRuntimeTest, AnElementMadeEditableByScriptTellsTheHandler) {
  renderer_.Run(10,
                "const d = document.createElement('div');"
                "document.body.append(d); d.contentEditable = 'true'; d.focus()");
  // The two spaces are due to the empty control type of a <div>.
  EXPECT_EQ(app_->log, (std::vector<std::string>{"DIV  editable"}));
}

// fetch() and XMLHttpRequest read the files of the page's folder; anything
// else fails as a network error.
TEST(PageNetworkTest, PagesReadTheirOwnFolderOnly) {
  // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
  char folder_template[] = "/tmp/pellucid-fetch-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  // The page will sit in pages/, with one file in a folder below it and one file above it, so that
  // both sides of the folder rule are covered.
  ASSERT_EQ(system(("mkdir -p " + folder + "/pages/data").c_str()), 0);
  // Each stream is a temporary that is closed at the end of its statement, so the files are
  // complete before the page asks for them.
  std::ofstream(folder + "/pages/page.html") << "<p>page</p>";
  std::ofstream(folder + "/pages/data/a.json") << "{\"a\": 1}";
  std::ofstream(folder + "/secret.txt") << "secret";
  // Uses a renderer of its own instead of PageRuntimeTest's, whose page has an https: URL and
  // therefore no folder.
  RendererFixture renderer(new FocusApp());
  // The URL of the page decides which folder it may read, here pages/ and what lies below it.
  ASSERT_TRUE(renderer.AddBrowser(1, 10, "file://" + folder + "/pages/page.html"));
  ASSERT_TRUE(renderer.process().CreateContext(10));
  // `outcome` turns a failed fetch into text; otherwise the first failure would reject Promise.all
  // and hide the other results. Promise.all keeps the order of its list whatever finishes first,
  // so the joined text is the same on every run.
  const std::string code =
      "const outcome = (p) => p.then((r) => r.status + ' ' + r.ok,"
      "(e) => e.name + ': ' + e.message);"
      "Promise.all([fetch('data/a.json').then((r) => r.json()).then((j) => j.a),"
      "outcome(fetch('../secret.txt')), outcome(fetch('data/missing.json')),"
      "outcome(fetch('https://example.test/')),"
      "new Promise((resolve) => { const x = new XMLHttpRequest();"
      "x.open('GET', 'data/a.json'); x.onload = () => resolve(x.status + ' ' +"
      "x.responseText); x.send(); })]).then((all) => { result = all.join(' | '); })";
  // A file outside the folder, a file that does not exist and an https: address all give the same
  // error, so the page cannot tell from it whether the outside file exists. The relative URLs are
  // resolved against the page's own, which makes 'data/a.json' the file below pages/.
  EXPECT_EQ(RunToEnd(renderer, 10, code),
            "1 | TypeError: Failed to fetch | TypeError: Failed to fetch | "
            "TypeError: Failed to fetch | 200 {\"a\": 1}");
  ASSERT_EQ(system(("rm -rf " + folder).c_str()), 0);
}

}  // namespace
}  // namespace cef_standin
