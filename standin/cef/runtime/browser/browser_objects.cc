/*
 * Makes, finds and cuts off the frames of a browser, and passes a frame's messages to the sender
 * its browser was built with. Browser and frames hold references to each other, so neither is
 * freed until Close breaks the cycle. Frames keep no state of their own about validity or the main
 * frame but ask the browser, so one Close reaches them all. The navigation request's methods here
 * only report themselves as unimplemented.
 */
#include "runtime/browser/browser_objects.h"

#include <cstdio>

#include "runtime/core/unimplemented.h"

namespace cef_standin {
namespace browser {

CefRefPtr<FrameImpl> BrowserImpl::FrameFor(int64_t frame_id) {
  // The reference is to the map's own slot, which a new id fills with null, so the assignment
  // below also stores the frame.
  CefRefPtr<FrameImpl>& frame = frames_[frame_id];
  if (!frame) frame = new FrameImpl(this, frame_id);
  return frame;
}

void BrowserImpl::SetMainFrame(int64_t frame_id) {
  // The first nonzero id wins: after 5, a call with 7 leaves 5.
  if (!main_frame_id_) main_frame_id_ = frame_id;
}

void BrowserImpl::Close() {
  valid_ = false;
  sender_ = nullptr;
  frames_.clear();
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
  // Uses find, not [], so that asking for an unknown id adds no null entry.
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
  // Close empties the sender, and calling an empty std::function throws.
  if (!message || !IsValid() || !browser_->sender_) return;
  browser_->sender_(browser_->id_, id_, message);
}

void NavigationRequest::SetURL(const CefString& url) {
  Unimplemented("CefRequest::SetURL");
}
void NavigationRequest::SetMethod(const CefString& method) {
  Unimplemented("CefRequest::SetMethod");
}
void NavigationRequest::SetReferrer(const CefString& referrer_url,
                                    ReferrerPolicy policy) {
  Unimplemented("CefRequest::SetReferrer");
}
void NavigationRequest::SetPostData(CefRefPtr<CefPostData> post_data) {
  Unimplemented("CefRequest::SetPostData");
}
void NavigationRequest::GetHeaderMap(HeaderMap& header_map) {
  Unimplemented("CefRequest::GetHeaderMap");
}
void NavigationRequest::SetHeaderMap(const HeaderMap& header_map) {
  Unimplemented("CefRequest::SetHeaderMap");
}
CefString NavigationRequest::GetHeaderByName(const CefString& name) {
  // The return type is spelled out because no argument lets the compiler deduce it.
  return Unimplemented<CefString>("CefRequest::GetHeaderByName");
}
void NavigationRequest::SetHeaderByName(const CefString& name,
                                        const CefString& value,
                                        bool overwrite) {
  Unimplemented("CefRequest::SetHeaderByName");
}
// The URL is const from construction and the method is a fixed GET, so there is nothing here to
// replace.
void NavigationRequest::Set(const CefString& url, const CefString& method,
                            CefRefPtr<CefPostData> post_data,
                            const HeaderMap& header_map) {
  Unimplemented("CefRequest::Set");
}
int NavigationRequest::GetFlags() {
  return Unimplemented<int>("CefRequest::GetFlags");
}
void NavigationRequest::SetFlags(int flags) {
  Unimplemented("CefRequest::SetFlags");
}
CefString NavigationRequest::GetFirstPartyForCookies() {
  return Unimplemented<CefString>("CefRequest::GetFirstPartyForCookies");
}
void NavigationRequest::SetFirstPartyForCookies(const CefString& url) {
  Unimplemented("CefRequest::SetFirstPartyForCookies");
}
uint64 NavigationRequest::GetIdentifier() {
  return Unimplemented<uint64>("CefRequest::GetIdentifier");
}

}  // namespace browser
}  // namespace cef_standin
