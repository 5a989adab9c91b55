// The product in this process as it ships: RendererApp on CEF's wrapper, in
// a renderer of libcef.so reached through CEF's C API only (libcef.so's test
// interface, testing/libcef_renderer.h). Every call of the table of bad
// bridge calls (tests/data/bad_bridge_calls.json) crosses both sides of
// CEF's glue: the bridge handler's Execute, its V8 values, the current
// context, its frame and the message it sends.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/renderer_app.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "testing/libcef_renderer.h"

namespace pellucid {
namespace {

using nlohmann::json;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;

std::u16string U16(const std::string& text) {
  return CefString(text).ToString16();
}
std::string U8(const std::u16string& text) { return CefString(text); }

// The table's entry types, as CEF's value types.
CefValueType TypeOf(const json& entry) {
  if (entry.contains("int")) return VTYPE_INT;
  if (entry.contains("bool")) return VTYPE_BOOL;
  if (entry.contains("double")) return VTYPE_DOUBLE;
  return VTYPE_STRING;  // "string", "units" and "repeat"
}

TEST(BridgeThroughTheCApiTest, EachBadCallGetsItsOutcomeAndNothingElse) {
  std::ifstream file(PELLUCID_BAD_BRIDGE_CALLS);
  ASSERT_TRUE(file) << "cannot open " << PELLUCID_BAD_BRIDGE_CALLS;
  const json cases = json::parse(file)["cases"];
  ASSERT_GE(cases.size(), 40u);

  cef_standin::LibcefRenderer renderer(new RendererApp());
  ASSERT_TRUE(renderer.started());
  ASSERT_TRUE(renderer.OpenPage(kBrowser, kMainFrame, "https://page.test/"));
  for (const json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    ASSERT_TRUE(renderer.Reload(kMainFrame));
    const int64_t sent_before = renderer.messages_sent();
    const std::string script =
        c.value("setup", std::string()) +
        " var __outcome; try { __outcome = 'returned ' + typeof (" +
        c["call"].get<std::string>() +
        "); } catch (e) {"
        " __outcome = (e instanceof Error ? 'Error: ' : 'not an Error: ') +"
        " e.message; } __outcome";
    std::u16string value;
    std::u16string exception;
    ASSERT_TRUE(renderer.Run(kMainFrame, U16(script), "bad_call.js", &exception,
                             &value))
        << U8(exception);
    const int64_t sent = renderer.messages_sent() - sent_before;

    if (c.contains("error")) {
      EXPECT_EQ(U8(value), "Error: " + c["error"].get<std::string>());
      EXPECT_EQ(sent, 0);
      continue;
    }
    EXPECT_EQ(U8(value), "returned undefined");
    ASSERT_EQ(sent, 1);
    const cef_standin::LibcefRenderer::LastMessage last =
        renderer.last_message();
    ASSERT_TRUE(last.message);
    EXPECT_EQ(last.message->GetName().ToString(),
              c["message"]["name"].get<std::string>());
    EXPECT_EQ(last.browser_id, kBrowser);
    EXPECT_EQ(last.frame_id, kMainFrame);
    EXPECT_EQ(last.target, PID_BROWSER);
    // The message and its list are libcef's, read through the C API.
    CefRefPtr<CefListValue> args = last.message->GetArgumentList();
    const json& expected = c["message"]["args"];
    ASSERT_TRUE(args);
    ASSERT_EQ(args->GetSize(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(args->GetType(i), TypeOf(expected[i])) << "entry " << i;
  }
  // The renderer still answers.
  std::u16string exception;
  const int64_t before = renderer.messages_sent();
  EXPECT_TRUE(renderer.Run(kMainFrame, u"cef_notify_is_ready()", "ready.js",
                           &exception));
  EXPECT_EQ(renderer.messages_sent() - before, 1);
}

}  // namespace
}  // namespace pellucid
