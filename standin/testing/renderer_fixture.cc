/*
 * Starts a renderer process wired to the recording sink, then opens pages and runs scripts in it
 * for tests.
 */
#include "testing/renderer_fixture.h"

#include "include/internal/cef_string.h"

namespace cef_standin {

RendererFixture::RendererFixture(CefRefPtr<CefApp> app)
    : process_(app, &sink_) {
  process_.Start();
}

bool RendererFixture::AddBrowser(int browser_id, int64_t main_frame_id,
                                 const std::string& url) {
  // The && skips the frame when the browser is refused; a refused frame does not undo the browser.
  return process_.CreateBrowser(browser_id) &&
         process_.CreateFrame(browser_id, main_frame_id, 0, "main", url);
}

std::string RendererFixture::Run(int64_t frame_id, const std::string& code) {
  const ScriptResult result =
      process_.RunScript(frame_id, CefString(code).ToString16(), "page.js");
  return CefString(result.ok ? result.value : u"threw " + result.exception)
      .ToString();
}

}  // namespace cef_standin
