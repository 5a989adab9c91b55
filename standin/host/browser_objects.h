// The browser process's CefBrowser and CefFrame: what CEF's browser-side
// code (the message router) is handed for a browser and a frame of the
// sub-process. They carry ids, and a frame sends process messages to the
// renderer through the host; everything else fails loudly.
#ifndef STANDIN_HOST_BROWSER_OBJECTS_H_
#define STANDIN_HOST_BROWSER_OBJECTS_H_

#include <cstdint>
#include <functional>
#include <map>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "runtime/core/unimplemented_objects.h"

namespace cef_standin {
namespace host {

class HostFrame;

class HostBrowser : public UnimplementedBrowser {
 public:
  // Sends a message to the renderer through a frame of this browser.
  using Sender = std::function<void(int browser_id, int64_t frame_id,
                                    CefRefPtr<CefProcessMessage> message)>;

  HostBrowser(int id, Sender sender) : id_(id), sender_(std::move(sender)) {}

  // The frame `frame_id`, made on first use; the first frame asked for that
  // has no parent is the main frame.
  CefRefPtr<HostFrame> FrameFor(int64_t frame_id);
  // The browser is gone: it turns invalid and lets go of its frames (which
  // hold it).
  void Close() {
    valid_ = false;
    frames_.clear();
  }

  // CefBrowser:
  bool IsValid() override { return valid_; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == id_;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }

 private:
  friend class HostFrame;

  const int id_;
  const Sender sender_;
  bool valid_ = true;
  std::map<int64_t, CefRefPtr<HostFrame>> frames_;

  IMPLEMENT_REFCOUNTING(HostBrowser);
};

class HostFrame : public UnimplementedFrame {
 public:
  HostFrame(CefRefPtr<HostBrowser> browser, int64_t id)
      : browser_(browser), id_(id) {}

  // CefFrame:
  bool IsValid() override { return browser_->IsValid(); }
  // The host names no main frame; CEF's router asks only when a navigation
  // of it would cancel the browser's queries, which the host never does.
  bool IsMain() override { return false; }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_.get(); }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  const CefRefPtr<HostBrowser> browser_;
  const int64_t id_;

  IMPLEMENT_REFCOUNTING(HostFrame);
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_BROWSER_OBJECTS_H_
