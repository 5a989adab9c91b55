#include "browser.h"

#include "include/capi/cef_process_message_capi.h"
#include "messages.h"
#include "objects.h"
#include "strings.h"
#include "trace.h"
#include "unimplemented_members.h"

namespace cef_dll {
namespace {

struct FrameObject {
  cef_frame_t api;
  cef_browser_t* browser;  // not referenced: the browser holds the frame
  int64_t identifier;
  std::wstring name;
  cef_v8context_t* context = nullptr;  // not referenced
};

struct BrowserObject {
  cef_browser_t api;
  int identifier;
  cef_frame_t* main_frame;  // referenced
};

struct NodeObject {
  cef_domnode_t api;
  bool editable;
  std::wstring tag_name;
};

FrameObject& Frame(cef_frame_t* self) {
  return *reinterpret_cast<FrameObject*>(self);
}

BrowserObject& Browser(cef_browser_t* self) {
  return *reinterpret_cast<BrowserObject*>(self);
}

NodeObject& Node(cef_domnode_t* self) {
  return *reinterpret_cast<NodeObject*>(self);
}

int CEF_CALLBACK FrameIsValid(cef_frame_t* self) {
  return IsLive(&self->base, "cef_frame_t::is_valid");
}
int CEF_CALLBACK FrameIsMain(cef_frame_t* self) { return 1; }
int CEF_CALLBACK FrameIsFocused(cef_frame_t* self) { return 1; }
cef_string_userfree_t CEF_CALLBACK FrameGetName(cef_frame_t* self) {
  return NewUserFreeString(Frame(self).name);
}
int64 CEF_CALLBACK FrameGetIdentifier(cef_frame_t* self) {
  return Frame(self).identifier;
}
cef_frame_t* CEF_CALLBACK FrameGetParent(cef_frame_t* self) { return nullptr; }
cef_string_userfree_t CEF_CALLBACK FrameGetUrl(cef_frame_t* self) {
  return NewUserFreeString(L"about:blank");
}
cef_browser_t* CEF_CALLBACK FrameGetBrowser(cef_frame_t* self) {
  if (!IsLive(&self->base, "cef_frame_t::get_browser")) return nullptr;
  return Share(Frame(self).browser);
}
cef_v8context_t* CEF_CALLBACK FrameGetV8Context(cef_frame_t* self) {
  return Share(Frame(self).context);
}

const char* ProcessName(cef_process_id_t process) {
  return process == PID_BROWSER ? "browser"
         : process == PID_RENDERER ? "renderer"
                                   : "unknown";
}

// The message is sent, and the frame takes over the reference to it.
void CEF_CALLBACK FrameSendProcessMessage(cef_frame_t* self,
                                          cef_process_id_t target,
                                          cef_process_message_t* message) {
  if (!message) {
    PrintError("cef_frame_t::send_process_message without a message");
    return;
  }
  if (IsLive(&self->base, "cef_frame_t::send_process_message") &&
      IsLive(&message->base, "cef_frame_t::send_process_message's message")) {
    TraceLine("message {\"frame\":" + JsonQuote(Frame(self).name) +
              ",\"target\":\"" + ProcessName(target) +
              "\",\"name\":" + JsonQuote(MessageName(message)) +
              ",\"args\":" + EntriesJson(MessageEntries(message)) + "}");
    MarkSent(message);
  }
  Drop(message);
}

int CEF_CALLBACK BrowserIsValid(cef_browser_t* self) {
  return IsLive(&self->base, "cef_browser_t::is_valid");
}
int CEF_CALLBACK BrowserGetIdentifier(cef_browser_t* self) {
  return Browser(self).identifier;
}
int CEF_CALLBACK BrowserIsSame(cef_browser_t* self, cef_browser_t* that) {
  const bool same = self == that;
  Drop(that);
  return same;
}
int CEF_CALLBACK BrowserIsPopup(cef_browser_t* self) { return 0; }
int CEF_CALLBACK BrowserHasDocument(cef_browser_t* self) { return 1; }
cef_frame_t* CEF_CALLBACK BrowserGetMainFrame(cef_browser_t* self) {
  if (!IsLive(&self->base, "cef_browser_t::get_main_frame")) return nullptr;
  return Share(Browser(self).main_frame);
}
cef_frame_t* CEF_CALLBACK BrowserGetFrameByIdent(cef_browser_t* self,
                                                 int64 identifier) {
  cef_frame_t* frame = Browser(self).main_frame;
  return Frame(frame).identifier == identifier ? Share(frame) : nullptr;
}
size_t CEF_CALLBACK BrowserGetFrameCount(cef_browser_t* self) { return 1; }

cef_dom_node_type_t CEF_CALLBACK NodeGetType(cef_domnode_t* self) {
  return DOM_NODE_TYPE_ELEMENT;
}
int CEF_CALLBACK NodeIsElement(cef_domnode_t* self) { return 1; }
int CEF_CALLBACK NodeIsEditable(cef_domnode_t* self) {
  return IsLive(&self->base, "cef_domnode_t::is_editable") &&
         Node(self).editable;
}
int CEF_CALLBACK NodeIsSame(cef_domnode_t* self, cef_domnode_t* that) {
  const bool same = self == that;
  Drop(that);
  return same;
}
cef_string_userfree_t CEF_CALLBACK NodeGetTagName(cef_domnode_t* self) {
  return NewUserFreeString(Node(self).tag_name);
}

cef_frame_t* NewFrame(cef_browser_t* browser, int64_t identifier,
                      const std::wstring& name) {
  auto* frame = new FrameObject{{}, browser, identifier, name};
  FillUnimplemented(&frame->api);
  InitObject(&frame->api, "cef_frame_t", ToUtf8(name));
  cef_frame_t& api = frame->api;
  api.is_valid = FrameIsValid;
  api.is_main = FrameIsMain;
  api.is_focused = FrameIsFocused;
  api.get_name = FrameGetName;
  api.get_identifier = FrameGetIdentifier;
  api.get_parent = FrameGetParent;
  api.get_url = FrameGetUrl;
  api.get_browser = FrameGetBrowser;
  api.get_v8context = FrameGetV8Context;
  api.send_process_message = FrameSendProcessMessage;
  return &api;
}

}  // namespace

cef_browser_t* NewBrowser(int identifier, int64_t main_frame_identifier,
                          const std::wstring& main_frame_name) {
  auto* browser = new BrowserObject{{}, identifier, nullptr};
  FillUnimplemented(&browser->api);
  browser->main_frame =
      NewFrame(&browser->api, main_frame_identifier, main_frame_name);
  InitObject(&browser->api, "cef_browser_t", std::to_string(identifier),
             [browser] { Drop(browser->main_frame); });
  cef_browser_t& api = browser->api;
  api.is_valid = BrowserIsValid;
  api.get_identifier = BrowserGetIdentifier;
  api.is_same = BrowserIsSame;
  api.is_popup = BrowserIsPopup;
  api.has_document = BrowserHasDocument;
  api.get_main_frame = BrowserGetMainFrame;
  api.get_focused_frame = BrowserGetMainFrame;
  api.get_frame_byident = BrowserGetFrameByIdent;
  api.get_frame_count = BrowserGetFrameCount;
  return &api;
}

cef_frame_t* MainFrame(cef_browser_t* browser) {
  return Browser(browser).main_frame;
}

void SetFrameContext(cef_frame_t* frame, cef_v8context_t* context) {
  Frame(frame).context = context;
}

cef_domnode_t* NewNode(bool editable, const std::wstring& tag_name) {
  auto* node = new NodeObject{{}, editable, tag_name};
  FillUnimplemented(&node->api);
  InitObject(&node->api, "cef_domnode_t",
             ToUtf8(tag_name) + (editable ? " (editable)" : ""));
  cef_domnode_t& api = node->api;
  api.get_type = NodeGetType;
  api.is_element = NodeIsElement;
  api.is_editable = NodeIsEditable;
  api.is_same = NodeIsSame;
  api.get_element_tag_name = NodeGetTagName;
  return &api;
}

}  // namespace cef_dll
