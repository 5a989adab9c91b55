// Fakes of the renderer-side CEF objects that a test hands to the product's
// handlers directly, without a renderer: each answers with fixed values, and
// a frame records what is sent through it. Use them where only an object's
// identity, a node's editability or a frame's sends matter; use
// LibcefRenderer for anything that runs script.
//
// They are the client's own objects, on CEF's classes alone: hand them to
// the product's functions, never to libcef (an object of the client's can't
// cross CEF's C API: the wrapper would take it for one of libcef's). What a
// fake does not answer fails loudly: a line on stderr naming the method, and
// the failure value CEF documents (false, 0, empty, null).
//
// Header-only; no script engine or renderer is needed. Not thread-safe
// beyond their reference counts.
#ifndef STANDIN_TESTING_FAKE_RENDERER_OBJECTS_H_
#define STANDIN_TESTING_FAKE_RENDERER_OBJECTS_H_

#include <cstdio>
#include <type_traits>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_request.h"
#include "include/cef_urlrequest.h"
#include "include/cef_v8.h"

namespace cef_standin {

// What a fake returns for `method`, which it doesn't answer.
template <typename T = void>
T NotFaked(const char* method) {
  std::fprintf(stderr, "test fake: %s is not faked\n", method);
  std::fflush(stderr);
  if constexpr (!std::is_void_v<T>) return T();
}

// A browser whose only frame is the main frame given to set_main_frame
// (none by default).
class FakeBrowser : public CefBrowser {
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

  CefRefPtr<CefBrowserHost> GetHost() override {
    return NotFaked<CefRefPtr<CefBrowserHost>>("CefBrowser::GetHost");
  }
  bool CanGoBack() override { return NotFaked<bool>("CefBrowser::CanGoBack"); }
  void GoBack() override { NotFaked("CefBrowser::GoBack"); }
  bool CanGoForward() override {
    return NotFaked<bool>("CefBrowser::CanGoForward");
  }
  void GoForward() override { NotFaked("CefBrowser::GoForward"); }
  bool IsLoading() override { return NotFaked<bool>("CefBrowser::IsLoading"); }
  void Reload() override { NotFaked("CefBrowser::Reload"); }
  void ReloadIgnoreCache() override {
    NotFaked("CefBrowser::ReloadIgnoreCache");
  }
  void StopLoad() override { NotFaked("CefBrowser::StopLoad"); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
    return NotFaked<CefRefPtr<CefFrame>>("CefBrowser::GetFrame");
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    return NotFaked<CefRefPtr<CefFrame>>("CefBrowser::GetFrame");
  }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {
    NotFaked("CefBrowser::GetFrameIdentifiers");
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    NotFaked("CefBrowser::GetFrameNames");
  }

 private:
  CefRefPtr<CefFrame> main_frame_;

  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// A main frame that keeps every message sent through it, with its target.
class FakeFrame : public CefFrame {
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

  void Undo() override { NotFaked("CefFrame::Undo"); }
  void Redo() override { NotFaked("CefFrame::Redo"); }
  void Cut() override { NotFaked("CefFrame::Cut"); }
  void Copy() override { NotFaked("CefFrame::Copy"); }
  void Paste() override { NotFaked("CefFrame::Paste"); }
  void Delete() override { NotFaked("CefFrame::Delete"); }
  void SelectAll() override { NotFaked("CefFrame::SelectAll"); }
  void ViewSource() override { NotFaked("CefFrame::ViewSource"); }
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override {
    NotFaked("CefFrame::GetSource");
  }
  void GetText(CefRefPtr<CefStringVisitor> visitor) override {
    NotFaked("CefFrame::GetText");
  }
  void LoadRequest(CefRefPtr<CefRequest> request) override {
    NotFaked("CefFrame::LoadRequest");
  }
  void LoadURL(const CefString& url) override { NotFaked("CefFrame::LoadURL"); }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override {
    NotFaked("CefFrame::ExecuteJavaScript");
  }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {
    NotFaked("CefFrame::VisitDOM");
  }
  CefRefPtr<CefURLRequest> CreateURLRequest(
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefURLRequestClient> client) override {
    return NotFaked<CefRefPtr<CefURLRequest>>("CefFrame::CreateURLRequest");
  }

 private:
  std::vector<Sent> sent_;

  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// An element in no document: an INPUT of type text when editable, a BUTTON
// otherwise, as CEF reports them.
class FakeDOMNode : public CefDOMNode {
 public:
  explicit FakeDOMNode(bool editable) : editable_(editable) {}

  Type GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  bool IsFormControlElement() override { return true; }
  CefString GetFormControlElementType() override {
    return editable_ ? "text" : "submit";
  }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    return that.get() == this;
  }
  CefString GetName() override { return GetElementTagName(); }
  CefString GetElementTagName() override {
    return editable_ ? "INPUT" : "BUTTON";
  }
  bool HasElementAttributes() override { return editable_; }
  bool HasElementAttribute(const CefString& name) override {
    return editable_ && name == "type";
  }
  CefString GetElementAttribute(const CefString& name) override {
    return HasElementAttribute(name) ? "text" : "";
  }

  CefString GetValue() override {
    return NotFaked<CefString>("CefDOMNode::GetValue");
  }
  bool SetValue(const CefString& value) override {
    return NotFaked<bool>("CefDOMNode::SetValue");
  }
  CefString GetAsMarkup() override {
    return NotFaked<CefString>("CefDOMNode::GetAsMarkup");
  }
  CefRefPtr<CefDOMDocument> GetDocument() override {
    return NotFaked<CefRefPtr<CefDOMDocument>>("CefDOMNode::GetDocument");
  }
  CefRefPtr<CefDOMNode> GetParent() override {
    return NotFaked<CefRefPtr<CefDOMNode>>("CefDOMNode::GetParent");
  }
  CefRefPtr<CefDOMNode> GetPreviousSibling() override {
    return NotFaked<CefRefPtr<CefDOMNode>>("CefDOMNode::GetPreviousSibling");
  }
  CefRefPtr<CefDOMNode> GetNextSibling() override {
    return NotFaked<CefRefPtr<CefDOMNode>>("CefDOMNode::GetNextSibling");
  }
  bool HasChildren() override {
    return NotFaked<bool>("CefDOMNode::HasChildren");
  }
  CefRefPtr<CefDOMNode> GetFirstChild() override {
    return NotFaked<CefRefPtr<CefDOMNode>>("CefDOMNode::GetFirstChild");
  }
  CefRefPtr<CefDOMNode> GetLastChild() override {
    return NotFaked<CefRefPtr<CefDOMNode>>("CefDOMNode::GetLastChild");
  }
  void GetElementAttributes(AttributeMap& attributes) override {
    NotFaked("CefDOMNode::GetElementAttributes");
  }
  bool SetElementAttribute(const CefString& name,
                           const CefString& value) override {
    return NotFaked<bool>("CefDOMNode::SetElementAttribute");
  }
  CefString GetElementInnerText() override {
    return NotFaked<CefString>("CefDOMNode::GetElementInnerText");
  }
  CefRect GetElementBounds() override {
    return NotFaked<CefRect>("CefDOMNode::GetElementBounds");
  }

 private:
  const bool editable_;

  IMPLEMENT_REFCOUNTING(FakeDOMNode);
};

// A context without a global: it can be passed on, not entered. It belongs
// to the browser and frame it is given, if any.
class FakeV8Context : public CefV8Context {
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

  CefRefPtr<CefTaskRunner> GetTaskRunner() override {
    return NotFaked<CefRefPtr<CefTaskRunner>>("CefV8Context::GetTaskRunner");
  }
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override {
    return NotFaked<bool>("CefV8Context::Eval");
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;

  IMPLEMENT_REFCOUNTING(FakeV8Context);
};

// An exception with a message and nothing known of where it came from.
class FakeV8Exception : public CefV8Exception {
 public:
  CefString GetMessage() override { return "fake exception"; }
  CefString GetSourceLine() override { return CefString(); }
  CefString GetScriptResourceName() override { return CefString(); }
  int GetLineNumber() override { return 0; }
  int GetStartPosition() override { return 0; }
  int GetEndPosition() override { return 0; }
  int GetStartColumn() override { return 0; }
  int GetEndColumn() override { return 0; }

 private:
  IMPLEMENT_REFCOUNTING(FakeV8Exception);
};

// An empty stack trace.
class FakeV8StackTrace : public CefV8StackTrace {
 public:
  bool IsValid() override { return true; }
  int GetFrameCount() override { return 0; }
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override { return nullptr; }

 private:
  IMPLEMENT_REFCOUNTING(FakeV8StackTrace);
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_FAKE_RENDERER_OBJECTS_H_
