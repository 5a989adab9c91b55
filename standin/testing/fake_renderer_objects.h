// Fakes of the renderer-side CEF objects that a test hands to the product's
// handlers directly, without the simulated renderer process: each answers
// with fixed values, and a frame records what is sent through it. Use them
// where only an object's identity, a node's editability or a frame's sends
// matter; use RendererProcess for anything that runs script. What a fake
// does not answer fails loudly, as in the simulated renderer (the
// Unimplemented* bases).
//
// Header-only: no script engine is needed, so thread-sanitized builds that
// leave the engine out can use them too. Not thread-safe beyond their
// reference counts.
#ifndef STANDIN_TESTING_FAKE_RENDERER_OBJECTS_H_
#define STANDIN_TESTING_FAKE_RENDERER_OBJECTS_H_

#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "runtime/core/unimplemented_objects.h"
#include "runtime/renderer/element_node.h"
#include "runtime/script/unimplemented_v8.h"

namespace cef_standin {

// A browser whose only frame is the main frame given to set_main_frame
// (none by default).
class FakeBrowser : public UnimplementedBrowser {
 public:
  void set_main_frame(CefRefPtr<CefFrame> frame) { main_frame_ = frame; }

  bool IsValid() override { return true; }
  int GetIdentifier() override { return 1; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return main_frame_ != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame_; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_frame_; }
  size_t GetFrameCount() override { return main_frame_ ? 1 : 0; }

 private:
  CefRefPtr<CefFrame> main_frame_;

  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// A main frame that keeps every message sent through it, with its target.
class FakeFrame : public UnimplementedFrame {
 public:
  struct Sent {
    CefProcessId target;
    CefRefPtr<CefProcessMessage> message;
  };

  const std::vector<Sent>& sent() const { return sent_; }

  bool IsValid() override { return true; }
  bool IsMain() override { return true; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return "main"; }
  int64 GetIdentifier() override { return 1; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return "https://page.example/"; }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    sent_.push_back({target_process, message});
  }

 private:
  std::vector<Sent> sent_;

  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// An element: an INPUT when editable, a BUTTON otherwise; the same node the
// simulated renderer reports.
using FakeDOMNode = ElementNode;

// A context without a global: it can be passed on, not entered. It belongs
// to the browser and frame it is given, if any.
class FakeV8Context : public UnimplementedV8Context {
 public:
  FakeV8Context() = default;
  FakeV8Context(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
      : browser_(browser), frame_(frame) {}

  bool IsValid() override { return true; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return nullptr; }
  bool Enter() override { return false; }
  bool Exit() override { return false; }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    return that.get() == this;
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;

  IMPLEMENT_REFCOUNTING(FakeV8Context);
};

// An exception with a message and nothing known of where it came from.
class FakeV8Exception : public UnimplementedV8Exception {
 public:
  CefString GetMessage() override { return "fake exception"; }

 private:
  IMPLEMENT_REFCOUNTING(FakeV8Exception);
};

// An empty stack trace.
class FakeV8StackTrace : public UnimplementedV8StackTrace {
 public:
  bool IsValid() override { return true; }
  int GetFrameCount() override { return 0; }
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override { return nullptr; }

 private:
  IMPLEMENT_REFCOUNTING(FakeV8StackTrace);
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_FAKE_RENDERER_OBJECTS_H_
