/*
 * Gives browser, frame and DOM node objects method bodies that do no work: each writes one line to
 * stderr and returns a failure value. Most go through Unimplemented; the two that CEF keeps to the
 * browser process go through BrowserProcessOnly, which words the line differently. No body reads
 * its arguments or any state of the object, so the order of calls doesn't matter and output
 * parameters stay as the caller left them. The line names CEF's class, not the class here, so it
 * matches what the caller wrote.
 */
#include "runtime/core/unimplemented_objects.h"

#include <cstdio>

#include "include/cef_urlrequest.h"
#include "include/cef_v8.h"
#include "runtime/core/unimplemented.h"

namespace cef_standin {
namespace {

// For the methods that CEF allows in the browser process only.
template <typename T = void>
T BrowserProcessOnly(const char* method) {
  std::fprintf(stderr,
               "cef stand-in: %s can only be called in the browser process\n",
               method);
  std::fflush(stderr);
  // Also valid for T = void, where T() is a void expression; for a CefRefPtr it is null.
  return T();
}

}  // namespace

// The caller sees the same false as for a browser that is really gone; only the stderr line tells
// the two apart.
bool UnimplementedBrowser::IsValid() {
  return Unimplemented<bool>("CefBrowser::IsValid");
}
// Null, so a chained GetHost()->... call needs a check first.
CefRefPtr<CefBrowserHost> UnimplementedBrowser::GetHost() {
  return BrowserProcessOnly<CefRefPtr<CefBrowserHost>>("CefBrowser::GetHost");
}
bool UnimplementedBrowser::CanGoBack() {
  return Unimplemented<bool>("CefBrowser::CanGoBack");
}
// Without a template argument T defaults to void, so this only reports.
void UnimplementedBrowser::GoBack() { Unimplemented("CefBrowser::GoBack"); }
bool UnimplementedBrowser::CanGoForward() {
  return Unimplemented<bool>("CefBrowser::CanGoForward");
}
void UnimplementedBrowser::GoForward() {
  Unimplemented("CefBrowser::GoForward");
}
bool UnimplementedBrowser::IsLoading() {
  return Unimplemented<bool>("CefBrowser::IsLoading");
}
void UnimplementedBrowser::Reload() { Unimplemented("CefBrowser::Reload"); }
void UnimplementedBrowser::ReloadIgnoreCache() {
  Unimplemented("CefBrowser::ReloadIgnoreCache");
}
void UnimplementedBrowser::StopLoad() { Unimplemented("CefBrowser::StopLoad"); }
// The answer is 0 for every object, so browsers that answer from here can't be told apart by it or
// used as distinct map keys.
int UnimplementedBrowser::GetIdentifier() {
  return Unimplemented<int>("CefBrowser::GetIdentifier");
}
// False even when `that` is this very object, since nothing is compared.
bool UnimplementedBrowser::IsSame(CefRefPtr<CefBrowser> that) {
  return Unimplemented<bool>("CefBrowser::IsSame");
}
bool UnimplementedBrowser::IsPopup() {
  return Unimplemented<bool>("CefBrowser::IsPopup");
}
bool UnimplementedBrowser::HasDocument() {
  return Unimplemented<bool>("CefBrowser::HasDocument");
}
CefRefPtr<CefFrame> UnimplementedBrowser::GetMainFrame() {
  return Unimplemented<CefRefPtr<CefFrame>>("CefBrowser::GetMainFrame");
}
CefRefPtr<CefFrame> UnimplementedBrowser::GetFocusedFrame() {
  return Unimplemented<CefRefPtr<CefFrame>>("CefBrowser::GetFocusedFrame");
}
CefRefPtr<CefFrame> UnimplementedBrowser::GetFrame(int64 identifier) {
  return Unimplemented<CefRefPtr<CefFrame>>("CefBrowser::GetFrame");
}
// Both GetFrame overloads report the same name, so the output doesn't show whether the lookup was
// by identifier or by name.
CefRefPtr<CefFrame> UnimplementedBrowser::GetFrame(const CefString& name) {
  return Unimplemented<CefRefPtr<CefFrame>>("CefBrowser::GetFrame");
}
// 0 agrees with the two list methods below only if the caller passes in empty vectors.
size_t UnimplementedBrowser::GetFrameCount() {
  return Unimplemented<size_t>("CefBrowser::GetFrameCount");
}
// The vector isn't cleared: one that came in holding {5} still holds {5} afterwards.
void UnimplementedBrowser::GetFrameIdentifiers(
    std::vector<int64>& identifiers) {
  Unimplemented("CefBrowser::GetFrameIdentifiers");
}
void UnimplementedBrowser::GetFrameNames(std::vector<CefString>& names) {
  Unimplemented("CefBrowser::GetFrameNames");
}

bool UnimplementedFrame::IsValid() {
  return Unimplemented<bool>("CefFrame::IsValid");
}
void UnimplementedFrame::Undo() { Unimplemented("CefFrame::Undo"); }
void UnimplementedFrame::Redo() { Unimplemented("CefFrame::Redo"); }
void UnimplementedFrame::Cut() { Unimplemented("CefFrame::Cut"); }
void UnimplementedFrame::Copy() { Unimplemented("CefFrame::Copy"); }
void UnimplementedFrame::Paste() { Unimplemented("CefFrame::Paste"); }
void UnimplementedFrame::Delete() { Unimplemented("CefFrame::Delete"); }
void UnimplementedFrame::SelectAll() { Unimplemented("CefFrame::SelectAll"); }
void UnimplementedFrame::ViewSource() {
  BrowserProcessOnly("CefFrame::ViewSource");
}
// The visitor is never called, so a caller that continues only from its callback doesn't continue.
// The same goes for GetText and VisitDOM.
void UnimplementedFrame::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  Unimplemented("CefFrame::GetSource");
}
void UnimplementedFrame::GetText(CefRefPtr<CefStringVisitor> visitor) {
  Unimplemented("CefFrame::GetText");
}
void UnimplementedFrame::LoadRequest(CefRefPtr<CefRequest> request) {
  Unimplemented("CefFrame::LoadRequest");
}
void UnimplementedFrame::LoadURL(const CefString& url) {
  Unimplemented("CefFrame::LoadURL");
}
// The script is neither parsed nor run, so even a syntax error in `code` goes unnoticed.
void UnimplementedFrame::ExecuteJavaScript(const CefString& code,
                                           const CefString& script_url,
                                           int start_line) {
  Unimplemented("CefFrame::ExecuteJavaScript");
}
bool UnimplementedFrame::IsMain() {
  return Unimplemented<bool>("CefFrame::IsMain");
}
bool UnimplementedFrame::IsFocused() {
  return Unimplemented<bool>("CefFrame::IsFocused");
}
CefString UnimplementedFrame::GetName() {
  return Unimplemented<CefString>("CefFrame::GetName");
}
int64 UnimplementedFrame::GetIdentifier() {
  return Unimplemented<int64>("CefFrame::GetIdentifier");
}
// CEF also gives null for the parent of a main frame, yet IsMain above says false. Don't work out
// one answer from the other here.
CefRefPtr<CefFrame> UnimplementedFrame::GetParent() {
  return Unimplemented<CefRefPtr<CefFrame>>("CefFrame::GetParent");
}
CefString UnimplementedFrame::GetURL() {
  return Unimplemented<CefString>("CefFrame::GetURL");
}
CefRefPtr<CefBrowser> UnimplementedFrame::GetBrowser() {
  return Unimplemented<CefRefPtr<CefBrowser>>("CefFrame::GetBrowser");
}
// Null, so callers must check before entering the context.
CefRefPtr<CefV8Context> UnimplementedFrame::GetV8Context() {
  return Unimplemented<CefRefPtr<CefV8Context>>("CefFrame::GetV8Context");
}
void UnimplementedFrame::VisitDOM(CefRefPtr<CefDOMVisitor> visitor) {
  Unimplemented("CefFrame::VisitDOM");
}
// No request is started and the client gets no callback; the null result is the caller's only sign
// in code.
CefRefPtr<CefURLRequest> UnimplementedFrame::CreateURLRequest(
    CefRefPtr<CefRequest> request, CefRefPtr<CefURLRequestClient> client) {
  return Unimplemented<CefRefPtr<CefURLRequest>>("CefFrame::CreateURLRequest");
}
// The message is dropped whichever process is the target. The method returns nothing, so the
// stderr line is the only trace of the loss.
void UnimplementedFrame::SendProcessMessage(
    CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  Unimplemented("CefFrame::SendProcessMessage");
}

// Reports through the void form and then names its failure value, so the result doesn't rest on
// which enumerator is zero, as T() would.
CefDOMNode::Type UnimplementedDOMNode::GetType() {
  Unimplemented("CefDOMNode::GetType");
  return DOM_NODE_TYPE_UNSUPPORTED;
}
bool UnimplementedDOMNode::IsText() {
  return Unimplemented<bool>("CefDOMNode::IsText");
}
bool UnimplementedDOMNode::IsElement() {
  return Unimplemented<bool>("CefDOMNode::IsElement");
}
bool UnimplementedDOMNode::IsEditable() {
  return Unimplemented<bool>("CefDOMNode::IsEditable");
}
bool UnimplementedDOMNode::IsFormControlElement() {
  return Unimplemented<bool>("CefDOMNode::IsFormControlElement");
}
CefString UnimplementedDOMNode::GetFormControlElementType() {
  return Unimplemented<CefString>("CefDOMNode::GetFormControlElementType");
}
// False even for a node compared with itself, so a search that looks for a node by IsSame never
// finds it.
bool UnimplementedDOMNode::IsSame(CefRefPtr<CefDOMNode> that) {
  return Unimplemented<bool>("CefDOMNode::IsSame");
}
CefString UnimplementedDOMNode::GetName() {
  return Unimplemented<CefString>("CefDOMNode::GetName");
}
CefString UnimplementedDOMNode::GetValue() {
  return Unimplemented<CefString>("CefDOMNode::GetValue");
}
// The value is dropped; false is how the caller learns that nothing was stored.
bool UnimplementedDOMNode::SetValue(const CefString& value) {
  return Unimplemented<bool>("CefDOMNode::SetValue");
}
CefString UnimplementedDOMNode::GetAsMarkup() {
  return Unimplemented<CefString>("CefDOMNode::GetAsMarkup");
}
CefRefPtr<CefDOMDocument> UnimplementedDOMNode::GetDocument() {
  return Unimplemented<CefRefPtr<CefDOMDocument>>("CefDOMNode::GetDocument");
}
CefRefPtr<CefDOMNode> UnimplementedDOMNode::GetParent() {
  return Unimplemented<CefRefPtr<CefDOMNode>>("CefDOMNode::GetParent");
}
CefRefPtr<CefDOMNode> UnimplementedDOMNode::GetPreviousSibling() {
  return Unimplemented<CefRefPtr<CefDOMNode>>("CefDOMNode::GetPreviousSibling");
}
// Null ends a walk over siblings. With GetFirstChild also null, a loop from the first child runs
// zero times, which agrees with HasChildren being false.
CefRefPtr<CefDOMNode> UnimplementedDOMNode::GetNextSibling() {
  return Unimplemented<CefRefPtr<CefDOMNode>>("CefDOMNode::GetNextSibling");
}
bool UnimplementedDOMNode::HasChildren() {
  return Unimplemented<bool>("CefDOMNode::HasChildren");
}
CefRefPtr<CefDOMNode> UnimplementedDOMNode::GetFirstChild() {
  return Unimplemented<CefRefPtr<CefDOMNode>>("CefDOMNode::GetFirstChild");
}
CefRefPtr<CefDOMNode> UnimplementedDOMNode::GetLastChild() {
  return Unimplemented<CefRefPtr<CefDOMNode>>("CefDOMNode::GetLastChild");
}
CefString UnimplementedDOMNode::GetElementTagName() {
  return Unimplemented<CefString>("CefDOMNode::GetElementTagName");
}
bool UnimplementedDOMNode::HasElementAttributes() {
  return Unimplemented<bool>("CefDOMNode::HasElementAttributes");
}
bool UnimplementedDOMNode::HasElementAttribute(const CefString& attrName) {
  return Unimplemented<bool>("CefDOMNode::HasElementAttribute");
}
// An empty string looks the same as an attribute that is present but empty; HasElementAttribute
// doesn't settle it, as it answers false for every name.
CefString UnimplementedDOMNode::GetElementAttribute(const CefString& attrName) {
  return Unimplemented<CefString>("CefDOMNode::GetElementAttribute");
}
// Entries already in the map stay, so a map reused from another node still shows that node's
// attributes.
void UnimplementedDOMNode::GetElementAttributes(AttributeMap& attrMap) {
  Unimplemented("CefDOMNode::GetElementAttributes");
}
bool UnimplementedDOMNode::SetElementAttribute(const CefString& attrName,
                                               const CefString& value) {
  return Unimplemented<bool>("CefDOMNode::SetElementAttribute");
}
CefString UnimplementedDOMNode::GetElementInnerText() {
  return Unimplemented<CefString>("CefDOMNode::GetElementInnerText");
}
// CEF's default CefRect is zero in position and size, so the caller sees an empty box at the
// origin.
CefRect UnimplementedDOMNode::GetElementBounds() {
  return Unimplemented<CefRect>("CefDOMNode::GetElementBounds");
}

}  // namespace cef_standin
