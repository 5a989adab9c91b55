// A renderer that lives through many documents: every reload releases a
// context and creates one, and the engine must be able to go on doing that
// for as long as the process lives. (SpiderMonkey used to refuse new
// contexts after a few hundred reloads, when released ones had not been
// collected.) The product runs on CEF's wrapper in a renderer of libcef.so,
// which it meets only at CEF's C API.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/renderer_app.h"
#include "testing/libcef_renderer.h"

namespace pellucid {
namespace {

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int kReloads = 2000;

TEST(ManyReloadsTest, EveryReloadGetsAContextWithTheBridge) {
  cef_standin::LibcefRenderer renderer(new RendererApp(),
                                       cef_standin::LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  ASSERT_TRUE(renderer.AddBrowser(kBrowser));
  ASSERT_TRUE(
      renderer.AddFrame(kBrowser, kMainFrame, 0, "main", "https://app.example/"));
  int created = 0;
  for (int i = 0; i < kReloads; ++i) {
    if (!renderer.Reload(kMainFrame)) break;
    ++created;
    if (i % 100 == 0) {
      // Some garbage of the page's own, kept alive by the document.
      renderer.Run(kMainFrame,
                   "var keep = []; for (var j = 0; j < 1000; ++j)"
                   " keep.push({j: j, s: 'x' + j});");
    }
  }
  EXPECT_EQ(created, kReloads);
  renderer.output().Clear();
  EXPECT_EQ(renderer.Run(kMainFrame, "cef_notify_is_ready(); 'done'"), "done");
  ASSERT_EQ(renderer.output().messages().size(), 1u);
  EXPECT_EQ(renderer.output().messages()[0].frame_id, kMainFrame);
}

}  // namespace
}  // namespace pellucid
