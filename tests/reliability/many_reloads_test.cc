// A renderer that lives through many documents: every reload releases a
// context and creates one, and the engine must be able to go on doing that
// for as long as the process lives. (SpiderMonkey used to refuse new
// contexts after a few hundred reloads, when released ones had not been
// collected.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/renderer_app.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/renderer_fixture.h"

namespace pellucid {
namespace {

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int kReloads = 2000;

TEST(ManyReloadsTest, EveryReloadGetsAContextWithTheBridge) {
  cef_standin::RendererFixture renderer(new RendererApp());
  cef_standin::RendererProcess& process = renderer.process();
  ASSERT_TRUE(
      renderer.AddBrowser(kBrowser, kMainFrame, "https://app.example/"));
  int created = 0;
  for (int i = 0; i < kReloads; ++i) {
    if (!process.CreateContext(kMainFrame)) break;
    ++created;
    if (i % 100 == 0) {
      // Some garbage of the page's own, kept alive by the document.
      process.RunScript(kMainFrame,
                        u"var keep = []; for (var j = 0; j < 1000; ++j)"
                        u" keep.push({j: j, s: 'x' + j});",
                        "garbage.js");
    }
  }
  EXPECT_EQ(created, kReloads);
  renderer.sink().Clear();
  const cef_standin::ScriptResult result = process.RunScript(
      kMainFrame, u"cef_notify_is_ready(); 'done'", "last.js");
  EXPECT_TRUE(result.ok);
  ASSERT_EQ(renderer.sink().messages().size(), 1u);
  EXPECT_EQ(renderer.sink().messages()[0].frame_id, kMainFrame);
}

}  // namespace
}  // namespace pellucid
