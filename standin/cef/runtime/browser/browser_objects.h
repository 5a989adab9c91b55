// The browser process's CefBrowser, CefFrame and CefRequest: what libcef
// hands the client (its CefClient, and CEF's browser-side router in it) for
// a browser and a frame of a renderer, and for a navigation. They carry ids,
// name their frames, say which frame is the main one, and a frame sends
// process messages to the renderer; a navigation's request carries its URL
// and method; everything else fails loudly.
//
// Made and closed by SubProcessHost on its thread; the client may keep
// references past the close, and the objects then say they are invalid and
// send nothing.
#ifndef CEF_STANDIN_RUNTIME_BROWSER_BROWSER_OBJECTS_H_
#define CEF_STANDIN_RUNTIME_BROWSER_BROWSER_OBJECTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"
#include "runtime/core/unimplemented_objects.h"

namespace cef_standin {
namespace browser {

class FrameImpl;

class BrowserImpl : public UnimplementedBrowser {
 public:
  // Sends a message to the renderer through a frame of this browser.
  using Sender = std::function<void(int browser_id, int64_t frame_id,
                                    CefRefPtr<CefProcessMessage> message)>;

  BrowserImpl(int id, Sender sender) : id_(id), sender_(std::move(sender)) {}

  // The frame `frame_id`, made on first use.
  CefRefPtr<FrameImpl> FrameFor(int64_t frame_id);
  // The browser's main frame is `frame_id` (the renderer takes one, the
  // first made without a parent); later calls change nothing.
  void SetMainFrame(int64_t frame_id);
  // The browser is gone: it turns invalid, sends nothing more and lets go
  // of its frames (which hold it).
  void Close();

  // CefBrowser:
  bool IsValid() override { return valid_; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == id_;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  // A frame the browser has had, or null.
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override;

 private:
  friend class FrameImpl;

  const int id_;
  Sender sender_;
  bool valid_ = true;
  int64_t main_frame_id_ = 0;  // 0: none yet
  std::map<int64_t, CefRefPtr<FrameImpl>> frames_;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class FrameImpl : public UnimplementedFrame {
 public:
  FrameImpl(CefRefPtr<BrowserImpl> browser, int64_t id)
      : browser_(browser), id_(id) {}

  // CefFrame:
  bool IsValid() override { return browser_->IsValid(); }
  // Whether the frame was made without a parent (CEF's router cancels the
  // browser's queries when its main frame navigates).
  bool IsMain() override { return browser_->main_frame_id_ == id_; }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  // To PID_RENDERER only: a message to the browser process from the browser
  // process is dropped, as CEF drops it, with a line on stderr.
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  const CefRefPtr<BrowserImpl> browser_;
  const int64_t id_;

  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// The request of a navigation that libcef asks the client about
// (CefRequestHandler::OnBeforeBrowse): a GET of `url` that the client may
// read but not change, as CEF documents it there. What the simulated
// browser process does not know of a navigation (its headers, flags,
// identifier, first party) fails loudly, and so does every setter.
class NavigationRequest : public CefRequest {
 public:
  NavigationRequest(std::string url, bool main_frame)
      : url_(std::move(url)), main_frame_(main_frame) {}

  bool IsReadOnly() override { return true; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override;
  CefString GetMethod() override { return "GET"; }
  void SetMethod(const CefString& method) override;
  void SetReferrer(const CefString& referrer_url,
                   ReferrerPolicy policy) override;
  // A navigation that the browser process starts has no referrer.
  CefString GetReferrerURL() override { return CefString(); }
  ReferrerPolicy GetReferrerPolicy() override {
    return REFERRER_POLICY_DEFAULT;
  }
  // A GET sends no body.
  CefRefPtr<CefPostData> GetPostData() override { return nullptr; }
  void SetPostData(CefRefPtr<CefPostData> post_data) override;
  void GetHeaderMap(HeaderMap& header_map) override;
  void SetHeaderMap(const HeaderMap& header_map) override;
  CefString GetHeaderByName(const CefString& name) override;
  void SetHeaderByName(const CefString& name, const CefString& value,
                       bool overwrite) override;
  void Set(const CefString& url, const CefString& method,
           CefRefPtr<CefPostData> post_data,
           const HeaderMap& header_map) override;
  int GetFlags() override;
  void SetFlags(int flags) override;
  CefString GetFirstPartyForCookies() override;
  void SetFirstPartyForCookies(const CefString& url) override;
  ResourceType GetResourceType() override {
    return main_frame_ ? RT_MAIN_FRAME : RT_SUB_FRAME;
  }
  // The host's own navigation, of a kind it does not say.
  TransitionType GetTransitionType() override { return TT_EXPLICIT; }
  uint64 GetIdentifier() override;

 private:
  const std::string url_;
  const bool main_frame_;

  IMPLEMENT_REFCOUNTING(NavigationRequest);
};

}  // namespace browser
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_BROWSER_BROWSER_OBJECTS_H_
