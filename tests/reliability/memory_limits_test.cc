// A renderer's memory as a real renderer has it: room for thousands of
// documents, released documents given back at once, and a page that uses up
// script memory ends alone while the other frames and its next document
// work (runtime/script/script_memory.h has the limits).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "app/renderer_app.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/renderer_fixture.h"

namespace pellucid {
namespace {

using cef_standin::RendererFixture;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kHogFrame = 20;
constexpr int64_t kLaterFrame = 30;
constexpr int64_t kFirstChild = 1000;
constexpr size_t kMiB = size_t{1} << 20;

TEST(MemoryLimitsTest, TwoThousandLiveContextsInOneRenderer) {
  constexpr int kContexts = 2000;
  RendererFixture renderer(new RendererApp());
  ASSERT_TRUE(
      renderer.AddBrowser(kBrowser, kMainFrame, "https://app.example/"));
  ASSERT_TRUE(renderer.process().CreateContext(kMainFrame));
  for (int i = 0; i < kContexts; ++i) {
    const int64_t frame = kFirstChild + i;
    ASSERT_TRUE(renderer.process().CreateFrame(kBrowser, frame, kMainFrame,
                                               "child" + std::to_string(i),
                                               "https://app.example/child"));
    ASSERT_TRUE(renderer.process().CreateContext(frame)) << "context " << i;
    ASSERT_EQ(renderer.Run(frame, "var id = " + std::to_string(i) + "; id"),
              std::to_string(i));
  }
  // Every document is still there, with its own state and its own bridge.
  for (int i = 0; i < kContexts; ++i) {
    ASSERT_EQ(renderer.Run(kFirstChild + i,
                           "cef_execute_command('document ' + id); 'sent'"),
              "sent")
        << "context " << i;
  }
  const auto& messages = renderer.sink().messages();
  ASSERT_EQ(messages.size(), static_cast<size_t>(kContexts));
  for (int i = 0; i < kContexts; ++i) {
    EXPECT_EQ(messages[i].frame_id, kFirstChild + i);
    ASSERT_EQ(messages[i].args.size(), 1u);
    EXPECT_EQ(messages[i].args[0].string_value,
              u"document " + CefString(std::to_string(i)).ToString16());
  }
  EXPECT_TRUE(renderer.sink().exceptions().empty());
}

TEST(MemoryLimitsTest, TwoHundredReloadsOfAPageThatHoldsThreeMebibytes) {
  constexpr int kReloads = 200;
  // About 3 MiB of objects, held by the document until it goes.
  const std::string kPage =
      "var held = [];"
      "for (var i = 0; i < 90000; ++i) held.push({i: i, next: null});"
      "cef_notify_is_ready(); held.length";
  RendererFixture renderer(new RendererApp());
  cef_standin::RendererProcess& process = renderer.process();
  ASSERT_TRUE(
      renderer.AddBrowser(kBrowser, kMainFrame, "https://app.example/"));
  ASSERT_TRUE(process.CreateContext(kMainFrame));
  const size_t before_page = process.script_heap_bytes();
  ASSERT_EQ(renderer.Run(kMainFrame, kPage), "90000");
  const size_t with_page = process.script_heap_bytes();
  ASSERT_GE(with_page - before_page, 3 * kMiB) << "the page holds too little";
  for (int reload = 1; reload <= kReloads; ++reload) {
    ASSERT_TRUE(process.CreateContext(kMainFrame)) << "reload " << reload;
    ASSERT_EQ(renderer.Run(kMainFrame, kPage), "90000") << "reload " << reload;
    // The documents before this one are gone already: never two pages'
    // worth more than the first document needed.
    ASSERT_LE(process.script_heap_bytes(), with_page + 2 * 3 * kMiB)
        << "reload " << reload;
  }
  EXPECT_EQ(renderer.sink().MessagesNamed("cef_notify_is_ready").size(),
            static_cast<size_t>(kReloads + 1));
  EXPECT_TRUE(renderer.sink().exceptions().empty());
}

// Pages that use up script memory, each in its own way.
struct Hog {
  const char* name;
  const char* script;
  const char* outcome = "threw out of memory";  // of the script itself
};

const Hog kHogs[] = {
    {"ObjectsInTheHeap",
     "var held = [];"
     "for (;;) held.push({n: held.length, s: 'x' + held.length});"},
    // It catches every exception and goes on, and is stopped all the same:
    // running out of memory is nothing script can catch.
    {"EveryExceptionCaught",
     "var held = [];"
     "for (;;) { try { for (;;) held.push([held.length, 1, 2, 3]); }"
     "           catch (e) {} }"},
    // Long strings keep their characters outside the collected heap.
    {"LongStrings",
     "var held = [], text = 'x'.repeat(1 << 20);"
     "for (var i = 0;; ++i) held.push((text + i).toUpperCase());"},
    {"ArrayElements",
     "var held = []; for (;;) held.push(new Array(1 << 17).fill(0.5));"},
    {"InAPromiseJob",
     "Promise.resolve().then(function () {"
     "  var held = []; for (;;) held.push({n: held.length});"
     "}); 'queued'",
     "queued"},
};

void PrintTo(const Hog& hog, std::ostream* out) { *out << hog.name; }

class ExhaustedMemoryTest : public testing::TestWithParam<Hog> {};

TEST_P(ExhaustedMemoryTest, EndsThatPageAloneAndItsNextDocumentWorks) {
  RendererFixture renderer(new RendererApp());
  cef_standin::RendererProcess& process = renderer.process();
  ASSERT_TRUE(
      renderer.AddBrowser(kBrowser, kMainFrame, "https://app.example/"));
  ASSERT_TRUE(process.CreateContext(kMainFrame));
  ASSERT_EQ(renderer.Run(kMainFrame, "var state = 'kept'; state"), "kept");
  ASSERT_TRUE(process.CreateFrame(kBrowser, kHogFrame, kMainFrame, "hog",
                                  "https://hog.example/"));
  ASSERT_TRUE(process.CreateContext(kHogFrame));

  EXPECT_EQ(renderer.Run(kHogFrame, GetParam().script), GetParam().outcome);
  ASSERT_EQ(renderer.sink().exceptions().size(), 1u);
  EXPECT_EQ(renderer.sink().exceptions()[0].frame_id, kHogFrame);
  EXPECT_EQ(renderer.sink().exceptions()[0].message, u"out of memory");
  // The page's document ended, and its memory came back.
  EXPECT_EQ(renderer.Run(kHogFrame, "1"),
            "threw Error: frame 20 has no script context");
  EXPECT_LT(process.script_heap_bytes(), 64 * kMiB);

  // The other frame's document goes on as it was.
  renderer.sink().Clear();
  EXPECT_EQ(renderer.Run(kMainFrame, "cef_notify_is_ready(); state"), "kept");
  // A page in a frame made after it works, allocating as pages do.
  ASSERT_TRUE(process.CreateFrame(kBrowser, kLaterFrame, kMainFrame, "later",
                                  "https://app.example/later"));
  ASSERT_TRUE(process.CreateContext(kLaterFrame));
  EXPECT_EQ(renderer.Run(kLaterFrame,
                         "var a = []; for (var i = 0; i < 100000; ++i)"
                         " a.push({i: i}); cef_notify_is_ready(); a.length"),
            "100000");
  // And so does the next document of the frame that ran out.
  ASSERT_TRUE(process.CreateContext(kHogFrame));
  EXPECT_EQ(renderer.Run(kHogFrame, "cef_notify_is_ready(); 'back'"), "back");

  const auto& messages = renderer.sink().messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].frame_id, kMainFrame);
  EXPECT_EQ(messages[1].frame_id, kLaterFrame);
  EXPECT_EQ(messages[2].frame_id, kHogFrame);
  EXPECT_TRUE(renderer.sink().exceptions().empty());
}

INSTANTIATE_TEST_SUITE_P(Hogs, ExhaustedMemoryTest, testing::ValuesIn(kHogs),
                         [](const testing::TestParamInfo<Hog>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pellucid
