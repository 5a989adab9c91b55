// The browser process's CefBrowser and CefFrame: what libcef hands the
// client (its CefClient, and CEF's browser-side router in it) for a browser
// and a frame of a renderer. They carry ids, name their frames, and a frame
// sends process messages to the renderer; everything else fails loudly.
//
// Made and closed by SubProcessHost on its thread; the client may keep
// references past the close, and the objects then say they are invalid and
// send nothing.
#ifndef CEF_STANDIN_RUNTIME_BROWSER_BROWSER_OBJECTS_H_
#define CEF_STANDIN_RUNTIME_BROWSER_BROWSER_OBJECTS_H_

#include <cstdint>
#include <functional>
#include <map>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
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
  std::map<int64_t, CefRefPtr<FrameImpl>> frames_;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class FrameImpl : public UnimplementedFrame {
 public:
  FrameImpl(CefRefPtr<BrowserImpl> browser, int64_t id)
      : browser_(browser), id_(id) {}

  // CefFrame:
  bool IsValid() override { return browser_->IsValid(); }
  // The browser process names no main frame; CEF's router asks only when a
  // navigation of it would cancel the browser's queries, which the
  // simulated browser process never does.
  bool IsMain() override { return false; }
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

}  // namespace browser
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_BROWSER_BROWSER_OBJECTS_H_
