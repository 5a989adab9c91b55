// Test support: a simulated renderer process in libcef.so, driven through
// libcef.so's test interface (test_api/cef_standin_test.h) from the client's
// side of CEF's C API, as the product runs when it ships: the application
// object crosses as a cef_app_t, and every callback, V8 value, frame and
// message between the product and libcef goes through both sides of CEF's
// glue. Nothing of the stand-in's C++ classes is reachable from here.
//
//   cef_standin::LibcefRenderer renderer(new pellucid::RendererApp(),
//                                        cef_standin::LibcefRenderer::kRecord);
//   renderer.OpenPage(1, 10, "https://page/");
//   EXPECT_EQ(renderer.Run(10, "cef_notify_is_ready(); 6 * 7"), "42");
//   EXPECT_EQ(renderer.output().messages().size(), 1u);
//
// Links libcef_dll_wrapper and libcef.so (pellucid_libcef), never the
// stand-in's classes. One per thread, which plays CEF's renderer thread;
// everything runs on it.
#ifndef STANDIN_TESTING_LIBCEF_RENDERER_H_
#define STANDIN_TESTING_LIBCEF_RENDERER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cef_process_message.h"
#include "test_api/cef_standin_test.h"
#include "testing/recorded_output.h"

namespace cef_standin {

namespace testing_internal {
class OutputSink;
}  // namespace testing_internal

class LibcefRenderer {
 public:
  // Whether what leaves the renderer is recorded into output() as well as
  // counted (messages_sent(), last_message()).
  enum Output { kCount, kRecord };

  // Starts a renderer of `app` in libcef.so; started() says whether it did.
  explicit LibcefRenderer(CefRefPtr<CefApp> app, Output output = kCount);
  // The same, with `command_line` as the renderer's (CEF's switches, as a
  // browser process passes them). `command_line` must be libcef's
  // (CefCommandLine::CreateCommandLine).
  LibcefRenderer(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> command_line,
                 Output output = kCount);
  ~LibcefRenderer();
  LibcefRenderer(const LibcefRenderer&) = delete;
  LibcefRenderer& operator=(const LibcefRenderer&) = delete;

  bool started() const { return renderer_ != nullptr; }

  // The steps of cef_standin_test.h, each true on success.
  // A browser with its main frame at `url` and a document in it.
  bool OpenPage(int browser_id, int64_t frame_id, const std::string& url);
  // A browser without frames.
  bool AddBrowser(int browser_id);
  // A browser with its main frame (named "main") at `url`, without a
  // document yet.
  bool AddBrowser(int browser_id, int64_t main_frame_id,
                  const std::string& url);
  // A frame without a document; a child of `parent_frame_id`, or the
  // browser's main frame for 0.
  bool AddFrame(int browser_id, int64_t frame_id, int64_t parent_frame_id,
                const std::string& name, const std::string& url);
  // A new document in the frame: its first, or after a reload.
  bool Reload(int64_t frame_id);
  bool ReleaseContext(int64_t frame_id);
  bool DetachFrame(int64_t frame_id);
  bool DestroyBrowser(int browser_id);
  // The focus moves to an element of the frame (no frame: CEF passes none)
  // that `element` describes as a start tag ("<input type=text>"); without
  // one it leaves every node. False with the reason in `error` (if any).
  bool ChangeFocus(int browser_id, std::optional<int64_t> frame_id,
                   std::optional<std::string> element,
                   std::string* error = nullptr);
  // OnProcessMessageReceived through the frame: the handler's answer.
  // `message` must be libcef's (CefProcessMessage::Create or a builder's):
  // an object of the client's own can't cross the C API.
  bool DeliverMessage(int browser_id, int64_t frame_id, CefProcessId source,
                      CefRefPtr<CefProcessMessage> message);

  // Runs `code` in the frame's document: true with its completion value as
  // a string in `value`, or false with the exception's text in `exception`
  // when it threw. Either may be null.
  bool Run(int64_t frame_id, const std::u16string& code, const std::string& url,
           std::u16string* exception, std::u16string* value = nullptr);
  // The same as "page.js": the completion value as a string in UTF-8, or
  // "threw " and the exception's text.
  std::string Run(int64_t frame_id, const std::string& code);

  // The process messages sent so far.
  int64_t messages_sent() const;
  // The last message sent, a libcef object reached through the C API, with
  // where it went; `message` is null when none was sent.
  struct LastMessage {
    CefRefPtr<CefProcessMessage> message;
    int browser_id = 0;
    int64_t frame_id = 0;
    CefProcessId target = PID_BROWSER;
  };
  LastMessage last_message() const;
  // What left the renderer, when made with kRecord (else always empty).
  RecordedOutput& output() { return output_; }
  const RecordedOutput& output() const { return output_; }

  // The engine's own baseline functions on the frame's global
  // (cef_standin_test_renderer_define_engine_natives).
  bool DefineEngineNatives(int64_t frame_id);

 private:
  RecordedOutput output_;
  std::unique_ptr<testing_internal::OutputSink> sink_;  // over output_
  cef_standin_test_renderer_t* const renderer_;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_LIBCEF_RENDERER_H_
