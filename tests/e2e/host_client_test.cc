// pellucid-host's client as a host application builds its own: on CEF's
// wrapper, over libcef.so, reached through CEF's C API only. CEF's
// browser-side router in it hears, through the client's request and life
// span handlers, what ends a browser's queries.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "host/libcef_browser_process.h"
#include "include/cef_app.h"

namespace {

using cef_standin::host::LibcefBrowserProcess;
using cef_standin::host::QueryRule;

constexpr int64_t kMain = 1;
constexpr int64_t kChild = 2;

// The one child process of this thread: the renderer that libcef started.
pid_t RendererPid() {
  std::ifstream children("/proc/self/task/" +
                         std::to_string(syscall(SYS_gettid)) + "/children");
  pid_t pid = -1;
  children >> pid;
  return pid;
}

class HostClientTest : public testing::Test {
 protected:
  // The browser process, as pellucid-host starts it: its thread is TID_UI.
  void SetUp() override {
    CefSettings settings;
    settings.no_sandbox = true;
    CefString(&settings.browser_subprocess_path) = PELLUCID_EXE;
    ASSERT_TRUE(CefInitialize(CefMainArgs(0, nullptr), settings, nullptr,
                              nullptr));
  }
  void TearDown() override { CefShutdown(); }
};

TEST_F(HostClientTest, WhatEndsABrowserEndsItsQueriesThroughCefsApi) {
  LibcefBrowserProcess host;
  host.router().AddRule(QueryRule::Exact(u"hold", {}));
  ASSERT_TRUE(host.Launch({})) << host.error();
  const std::u16string hold =
      u"cefQuery({request: 'hold', persistent: true});";
  host.CreateBrowser(1);
  host.CreateFrame(1, kMain, 0, "main", "https://page.test/");
  host.CreateFrame(1, kChild, kMain, "child1", "https://page.test/child");
  host.CreateContext(kMain);
  host.CreateContext(kChild);
  host.RunScript(kMain, hold, "test.js");
  host.RunScript(kChild, hold, "test.js");
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  ASSERT_EQ(host.router().pending_count(), 2u);

  // The router asks the frame whether it is the main one: a child's
  // navigation keeps the browser's queries (the child's end with its
  // context), the main frame's ends them before the renderer hears of it.
  host.Navigate(kChild, "about:blank");
  EXPECT_EQ(host.router().pending_count(), 2u);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  EXPECT_EQ(host.router().pending_count(), 1u);
  host.Navigate(kMain, "about:blank");
  EXPECT_EQ(host.router().pending_count(), 0u);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();

  // A close.
  host.RunScript(kMain, hold, "test.js");
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  ASSERT_EQ(host.router().pending_count(), 1u);
  host.DestroyBrowser(1);
  EXPECT_EQ(host.router().pending_count(), 0u);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();

  // The renderer's end, after which it sends no cancel.
  host.CreateBrowser(2);
  host.CreateFrame(2, 10, 0, "other", "https://page.test/");
  host.CreateContext(10);
  host.RunScript(10, hold, "test.js");
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  ASSERT_EQ(host.router().pending_count(), 1u);
  const pid_t renderer = RendererPid();
  ASSERT_GT(renderer, 0);
  kill(renderer, SIGKILL);
  EXPECT_EQ(host.End(0).signal, SIGKILL);
  EXPECT_EQ(host.router().pending_count(), 0u);
}

}  // namespace
