// A renderer's memory as a real renderer has it: room for thousands of
// documents, released documents given back at once, and a page that uses up
// script memory ends alone while the other frames and its next document
// work, and an array buffer too large for what is left is refused as it is
// made (runtime/script/script_memory.h has the limits). The product runs on
// CEF's wrapper in a renderer of libcef.so, which it meets only at CEF's C
// API.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "app/renderer_app.h"
#include "test_api/cef_standin_test.h"
#include "testing/libcef_renderer.h"

namespace pellucid {
namespace {

using cef_standin::LibcefRenderer;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kHogFrame = 20;
constexpr int64_t kLaterFrame = 30;
constexpr int64_t kFirstChild = 1000;
constexpr size_t kMiB = size_t{1} << 20;

TEST(MemoryLimitsTest, TwoThousandLiveContextsInOneRenderer) {
  constexpr int kContexts = 2000;
  LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  ASSERT_TRUE(renderer.AddBrowser(kBrowser));
  ASSERT_TRUE(
      renderer.AddFrame(kBrowser, kMainFrame, 0, "main", "https://app.example/"));
  ASSERT_TRUE(renderer.Reload(kMainFrame));
  for (int i = 0; i < kContexts; ++i) {
    const int64_t frame = kFirstChild + i;
    ASSERT_TRUE(renderer.AddFrame(kBrowser, frame, kMainFrame,
                                               "child" + std::to_string(i),
                                               "https://app.example/child"));
    ASSERT_TRUE(renderer.Reload(frame)) << "context " << i;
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
  const auto& messages = renderer.output().messages();
  ASSERT_EQ(messages.size(), static_cast<size_t>(kContexts));
  for (int i = 0; i < kContexts; ++i) {
    EXPECT_EQ(messages[i].frame_id, kFirstChild + i);
    ASSERT_EQ(messages[i].args.size(), 1u);
    EXPECT_EQ(messages[i].args[0].string_value,
              u"document " + CefString(std::to_string(i)).ToString16());
  }
  EXPECT_TRUE(renderer.output().exceptions().empty());
}

TEST(MemoryLimitsTest, TwoHundredReloadsOfAPageThatHoldsThreeMebibytes) {
  constexpr int kReloads = 200;
  // About 3 MiB of objects, held by the document until it goes.
  const std::string kPage =
      "var held = [];"
      "for (var i = 0; i < 90000; ++i) held.push({i: i, next: null});"
      "cef_notify_is_ready(); held.length";
  LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  ASSERT_TRUE(renderer.AddBrowser(kBrowser));
  ASSERT_TRUE(
      renderer.AddFrame(kBrowser, kMainFrame, 0, "main", "https://app.example/"));
  ASSERT_TRUE(renderer.Reload(kMainFrame));
  const size_t before_page = cef_standin_test_script_heap_bytes();
  ASSERT_EQ(renderer.Run(kMainFrame, kPage), "90000");
  const size_t with_page = cef_standin_test_script_heap_bytes();
  ASSERT_GE(with_page - before_page, 3 * kMiB) << "the page holds too little";
  for (int reload = 1; reload <= kReloads; ++reload) {
    ASSERT_TRUE(renderer.Reload(kMainFrame)) << "reload " << reload;
    ASSERT_EQ(renderer.Run(kMainFrame, kPage), "90000") << "reload " << reload;
    // The documents before this one are gone already: never two pages'
    // worth more than the first document needed.
    ASSERT_LE(cef_standin_test_script_heap_bytes(), with_page + 2 * 3 * kMiB)
        << "reload " << reload;
  }
  EXPECT_EQ(renderer.output().MessagesNamed("cef_notify_is_ready").size(),
            static_cast<size_t>(kReloads + 1));
  EXPECT_TRUE(renderer.output().exceptions().empty());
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

// A main frame that keeps some state, and a frame at `hog_url` beside it
// for the page that takes the memory; both with their contexts.
void OpenMainAndHog(LibcefRenderer& renderer, const std::string& hog_url) {
  ASSERT_TRUE(renderer.AddBrowser(kBrowser));
  ASSERT_TRUE(
      renderer.AddFrame(kBrowser, kMainFrame, 0, "main", "https://app.example/"));
  ASSERT_TRUE(renderer.Reload(kMainFrame));
  ASSERT_EQ(renderer.Run(kMainFrame, "var state = 'kept'; state"), "kept");
  ASSERT_TRUE(
      renderer.AddFrame(kBrowser, kHogFrame, kMainFrame, "hog", hog_url));
  ASSERT_TRUE(renderer.Reload(kHogFrame));
}

void PrintTo(const Hog& hog, std::ostream* out) { *out << hog.name; }

class ExhaustedMemoryTest : public testing::TestWithParam<Hog> {};

TEST_P(ExhaustedMemoryTest, EndsThatPageAloneAndItsNextDocumentWorks) {
  LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  ASSERT_NO_FATAL_FAILURE(OpenMainAndHog(renderer, "https://hog.example/"));

  EXPECT_EQ(renderer.Run(kHogFrame, GetParam().script), GetParam().outcome);
  ASSERT_EQ(renderer.output().exceptions().size(), 1u);
  EXPECT_EQ(renderer.output().exceptions()[0].frame_id, kHogFrame);
  EXPECT_EQ(renderer.output().exceptions()[0].message, u"out of memory");
  // The page's document ended, and its memory came back.
  EXPECT_EQ(renderer.Run(kHogFrame, "1"),
            "threw Error: frame 20 has no script context");
  EXPECT_LT(cef_standin_test_script_heap_bytes(), 64 * kMiB);

  // The other frame's document goes on as it was.
  renderer.output().Clear();
  EXPECT_EQ(renderer.Run(kMainFrame, "cef_notify_is_ready(); state"), "kept");
  // A page in a frame made after it works, allocating as pages do.
  ASSERT_TRUE(renderer.AddFrame(kBrowser, kLaterFrame, kMainFrame, "later",
                                  "https://app.example/later"));
  ASSERT_TRUE(renderer.Reload(kLaterFrame));
  EXPECT_EQ(renderer.Run(kLaterFrame,
                         "var a = []; for (var i = 0; i < 100000; ++i)"
                         " a.push({i: i}); cef_notify_is_ready(); a.length"),
            "100000");
  // And so does the next document of the frame that ran out.
  ASSERT_TRUE(renderer.Reload(kHogFrame));
  EXPECT_EQ(renderer.Run(kHogFrame, "cef_notify_is_ready(); 'back'"), "back");

  const auto& messages = renderer.output().messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].frame_id, kMainFrame);
  EXPECT_EQ(messages[1].frame_id, kLaterFrame);
  EXPECT_EQ(messages[2].frame_id, kHogFrame);
  EXPECT_TRUE(renderer.output().exceptions().empty());
}

INSTANTIATE_TEST_SUITE_P(Hogs, ExhaustedMemoryTest, testing::ValuesIn(kHogs),
                         [](const testing::TestParamInfo<Hog>& info) {
                           return std::string(info.param.name);
                         });

// Ways a page takes a buffer's worth of memory in one allocation. Each is
// refused at once when it doesn't fit what is left of script's memory, as
// V8 refuses it, and the page goes on.
struct BufferWay {
  const char* name;
  // Run first; holds memory that fits, or nothing.
  const char* held;
  // What then asks for more than is left.
  const char* take;
};

const BufferWay kBufferWays[] = {
    {"ArrayBuffer", "", "new ArrayBuffer(600 * MiB)"},
    {"Uint8Array", "", "new Uint8Array(600 * MiB)"},
    {"ElementsOfEightBytes", "", "new Float64Array(80 * MiB)"},
    {"BigIntElements", "", "new BigInt64Array(80 * MiB)"},
    {"LengthFromValueOf", "",
     "new ArrayBuffer({valueOf: function () { return 600 * MiB; }})"},
    {"Subclass", "", "new (class extends Uint8Array {})(600 * MiB)"},
    {"ArrayLike", "", "new Uint8Array({length: 600 * MiB})"},
    {"TypedArrayFrom", "", "Uint8Array.from({length: 600 * MiB})"},
    {"AnotherFramesConstructor", "", "new parent.Uint8Array(600 * MiB)"},
    {"WidenedFromATypedArray", "var held = new Uint8Array(70 * MiB);",
     "new Float64Array(held)"},
    // What a buffer takes is charged: the next one sees it.
    {"AfterOneThatIsHeld", "var held = new ArrayBuffer(300 * MiB);",
     "new ArrayBuffer(300 * MiB)"},
    {"ArrayBufferSlice", "var held = new ArrayBuffer(300 * MiB);",
     "held.slice(0)"},
    {"TypedArraySlice", "var held = new Uint8Array(300 * MiB);",
     "held.slice()"},
    {"StructuredClone", "var held = new ArrayBuffer(200 * MiB);",
     "structuredClone(held)"},
};

void PrintTo(const BufferWay& way, std::ostream* out) { *out << way.name; }

class BufferBudgetTest : public testing::TestWithParam<BufferWay> {};

TEST_P(BufferBudgetTest, RefusedAtAllocationAndThePageGoesOn) {
  LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  ASSERT_NO_FATAL_FAILURE(OpenMainAndHog(renderer, "https://app.example/hog"));
  ASSERT_EQ(renderer.Run(kHogFrame, std::string("var MiB = 1 << 20;") +
                                        GetParam().held + " 'held'"),
            "held");

  EXPECT_EQ(renderer.Run(kHogFrame, std::string("try { ") + GetParam().take +
                                        "; 'taken' } catch (e) {"
                                        " e.name + ': ' + e.message }"),
            "RangeError: Array buffer allocation failed");
  // The page goes on, with what it held, and smaller buffers still fit.
  EXPECT_EQ(renderer.Run(kHogFrame,
                         "var small = new Uint8Array(4 * MiB); small[7] = 7;"
                         " cef_notify_is_ready(); typeof held + small[7]"),
            std::string(GetParam().held[0] ? "object" : "undefined") + "7");
  EXPECT_EQ(renderer.Run(kMainFrame, "cef_notify_is_ready(); state"), "kept");
  const auto& messages = renderer.output().messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].frame_id, kHogFrame);
  EXPECT_EQ(messages[1].frame_id, kMainFrame);
  EXPECT_TRUE(renderer.output().exceptions().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, BufferBudgetTest,
                         testing::ValuesIn(kBufferWays),
                         [](const testing::TestParamInfo<BufferWay>& info) {
                           return std::string(info.param.name);
                         });

// The constructors that check sizes are the realm's in every other way.
TEST(BufferBudgetTest, TheConstructorsAreTheRealmsOwnToThePage) {
  LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  ASSERT_TRUE(renderer.AddBrowser(kBrowser));
  ASSERT_TRUE(
      renderer.AddFrame(kBrowser, kMainFrame, 0, "main", "https://app.example/"));
  ASSERT_TRUE(renderer.Reload(kMainFrame));
  EXPECT_EQ(
      renderer.Run(
          kMainFrame,
          "var u = new Uint8Array([1, 2, 3]);"
          "[u.constructor === Uint8Array, u instanceof Uint8Array,"
          " new ArrayBuffer(8).constructor === ArrayBuffer,"
          " Object.getPrototypeOf(Uint8Array) =="
          "   Object.getPrototypeOf(Int16Array),"
          " Uint8Array.name, Uint8Array.length, ArrayBuffer.length,"
          " Float64Array.BYTES_PER_ELEMENT, ArrayBuffer.isView(u),"
          " ArrayBuffer[Symbol.species] === ArrayBuffer,"
          " u.map(function (x) { return x * 2; }).join(),"
          " u.subarray(1).buffer === u.buffer,"
          " (function () { try { Uint8Array(1); return 'called'; }"
          "   catch (e) { return e.name; } })(),"
          " new (class B extends ArrayBuffer {})(4) instanceof ArrayBuffer,"
          " Object.keys(window).indexOf('Uint8Array')].join(' ')"),
      "true true true true Uint8Array 3 1 8 true true 2,4,6 true "
      "TypeError true -1");
}

}  // namespace
}  // namespace pellucid
