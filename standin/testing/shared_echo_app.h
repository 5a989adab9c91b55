// Test support: an application for a renderer whose render-process handler
// answers every shared-memory message it receives through a frame with two
// messages through that frame: "seen" [its argument list was null (bool),
// its region's size (int)] and "echo", a shared-memory message of the same
// bytes. Messages without a region are left to others (not handled).
//
// Header-only. Used on the renderer thread, as CEF calls the handler.
#ifndef STANDIN_TESTING_SHARED_ECHO_APP_H_
#define STANDIN_TESTING_SHARED_ECHO_APP_H_

#include <cstring>

#include "include/cef_app.h"
#include "include/cef_process_message.h"
#include "include/cef_shared_memory_region.h"
#include "include/cef_shared_process_message_builder.h"

namespace cef_standin {

class SharedEchoApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<CefSharedMemoryRegion> region = message->GetSharedMemoryRegion();
    if (!region || !frame) return false;
    CefRefPtr<CefProcessMessage> seen = CefProcessMessage::Create("seen");
    seen->GetArgumentList()->SetBool(0, message->GetArgumentList() == nullptr);
    seen->GetArgumentList()->SetInt(1, static_cast<int>(region->Size()));
    frame->SendProcessMessage(PID_BROWSER, seen);
    CefRefPtr<CefSharedProcessMessageBuilder> builder =
        CefSharedProcessMessageBuilder::Create("echo", region->Size());
    if (!builder->IsValid()) return true;  // the stand-in said why
    std::memcpy(builder->Memory(), region->Memory(), region->Size());
    frame->SendProcessMessage(PID_BROWSER, builder->Build());
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(SharedEchoApp);
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_SHARED_ECHO_APP_H_
