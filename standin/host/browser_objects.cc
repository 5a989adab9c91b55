/*
 * Hands out one frame object per id and passes a frame's messages to the browser's sender together
 * with both ids. Browser and frames hold references to each other until Close clears the map.
 */
#include "host/browser_objects.h"

#include <cstdio>

namespace cef_standin {
namespace host {

CefRefPtr<HostFrame> HostBrowser::FrameFor(int64_t frame_id) {
  CefRefPtr<HostFrame>& frame = frames_[frame_id];
  if (!frame) frame = new HostFrame(this, frame_id);
  return frame;
}

void HostFrame::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER) {
    std::fprintf(stderr,
                 "pellucid-host: CefFrame::SendProcessMessage to the browser "
                 "process from the browser process: dropped\n");
    return;
  }
  // After Close a frame someone still holds reports itself invalid, so its messages end here
  // silently.
  if (!message || !IsValid()) return;
  browser_->sender_(browser_->id_, id_, message);
}

}  // namespace host
}  // namespace cef_standin
