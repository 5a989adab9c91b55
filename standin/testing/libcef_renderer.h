// Test support: a simulated renderer process in libcef.so, driven through
// libcef.so's test interface (test_api/cef_standin_test.h) from the client's
// side of CEF's C API, as the product runs when it ships: the application
// object crosses as a cef_app_t, and every callback, V8 value, frame and
// message between the product and libcef goes through both sides of CEF's
// glue. Nothing of the stand-in's C++ classes is reachable from here.
//
//   cef_standin::LibcefRenderer renderer(new pellucid::RendererApp());
//   renderer.OpenPage(1, 10, "https://page/");
//   std::u16string exception;
//   renderer.Run(10, u"cef_notify_is_ready()", "page.js", &exception);
//   EXPECT_EQ(renderer.messages_sent(), 1);
//
// Links libcef_dll_wrapper and libcef.so (pellucid_libcef), never the
// stand-in's classes. One per thread, which plays CEF's renderer thread.
#ifndef STANDIN_TESTING_LIBCEF_RENDERER_H_
#define STANDIN_TESTING_LIBCEF_RENDERER_H_

#include <cstdint>
#include <string>

#include "include/cef_app.h"
#include "include/cef_process_message.h"
#include "test_api/cef_standin_test.h"

namespace cef_standin {

class LibcefRenderer {
 public:
  // Starts a renderer of `app` in libcef.so; started() says whether it did.
  explicit LibcefRenderer(CefRefPtr<CefApp> app);
  ~LibcefRenderer();
  LibcefRenderer(const LibcefRenderer&) = delete;
  LibcefRenderer& operator=(const LibcefRenderer&) = delete;

  bool started() const { return renderer_ != nullptr; }
  // A browser with its main frame at `url` and a document in it.
  bool OpenPage(int browser_id, int64_t frame_id, const std::string& url);
  // A new document in the frame, as after a reload.
  bool Reload(int64_t frame_id);
  // Runs `code` in the frame's document: true with its completion value as
  // a string in `value`, or false with the exception's text in `exception`
  // when it threw. Either may be null.
  bool Run(int64_t frame_id, const std::u16string& code, const std::string& url,
           std::u16string* exception, std::u16string* value = nullptr);
  // The process messages sent so far.
  int64_t messages_sent() const;
  // The last message sent, a libcef object reached through the C API, with
  // where it went; `message` is null when none was sent.
  struct SentMessage {
    CefRefPtr<CefProcessMessage> message;
    int browser_id = 0;
    int64_t frame_id = 0;
    CefProcessId target = PID_BROWSER;
  };
  SentMessage last_message() const;
  // The engine's own baseline functions on the frame's global
  // (cef_standin_test_renderer_define_engine_natives).
  bool DefineEngineNatives(int64_t frame_id);

 private:
  cef_standin_test_renderer_t* const renderer_;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_LIBCEF_RENDERER_H_
