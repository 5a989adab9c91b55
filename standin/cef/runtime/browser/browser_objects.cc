#include "runtime/browser/browser_objects.h"

#include <cstdio>

namespace cef_standin {
namespace browser {

CefRefPtr<FrameImpl> BrowserImpl::FrameFor(int64_t frame_id) {
  CefRefPtr<FrameImpl>& frame = frames_[frame_id];
  if (!frame) frame = new FrameImpl(this, frame_id);
  return frame;
}

void BrowserImpl::Close() {
  valid_ = false;
  sender_ = nullptr;
  frames_.clear();
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
  auto it = frames_.find(identifier);
  return it == frames_.end() ? nullptr : it->second.get();
}

void FrameImpl::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER) {
    std::fprintf(stderr,
                 "cef stand-in: CefFrame::SendProcessMessage to the browser "
                 "process from the browser process: dropped\n");
    return;
  }
  if (!message || !IsValid() || !browser_->sender_) return;
  browser_->sender_(browser_->id_, id_, message);
}

}  // namespace browser
}  // namespace cef_standin
