// Test support: a started simulated renderer process whose output is
// recorded, with the steps a test takes to open a page and run its script.
//
//   cef_standin::RendererFixture renderer(new pellucid::RendererApp());
//   renderer.AddBrowser(1, 10, "https://page/");
//   renderer.process().CreateContext(10);
//   EXPECT_EQ(renderer.Run(10, "cef_notify_is_ready(); 6 * 7"), "42");
//   EXPECT_EQ(renderer.sink().messages().size(), 1u);
//
// Owns the sink and the process; the process holds the application object
// until it ends, as CEF does. Everything runs on the thread that made the
// fixture, which plays CEF's renderer thread; the script engine allows one
// process per thread at a time.
#ifndef STANDIN_TESTING_RENDERER_FIXTURE_H_
#define STANDIN_TESTING_RENDERER_FIXTURE_H_

#include <cstdint>
#include <string>

#include "include/cef_app.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/recording_sink.h"

namespace cef_standin {

class RendererFixture {
 public:
  // A renderer process of `app`, started: its custom schemes registered,
  // its render-process handler fetched and told that WebKit is initialised.
  explicit RendererFixture(CefRefPtr<CefApp> app);
  RendererFixture(const RendererFixture&) = delete;
  RendererFixture& operator=(const RendererFixture&) = delete;

  RecordingSink& sink() { return sink_; }
  const RecordingSink& sink() const { return sink_; }
  RendererProcess& process() { return process_; }

  // A new browser `browser_id` with its main frame `main_frame_id`, named
  // "main", at `url`; no document yet. False when the process refuses
  // either (an id already taken, say).
  bool AddBrowser(int browser_id, int64_t main_frame_id,
                  const std::string& url);

  // Runs `code` in the document of `frame_id` (as "page.js"), then the
  // promise jobs it queued. Returns the completion value as a string in
  // UTF-8, or "threw " and the exception's message.
  std::string Run(int64_t frame_id, const std::string& code);

 private:
  RecordingSink sink_;  // outlives the process, which reports to it
  RendererProcess process_;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_RENDERER_FIXTURE_H_
