// Every malformed bridge call of tests/data/bad_bridge_calls.json, run with
// real script in one simulated renderer process: each gets its exact error
// or its exact message, a getter's exception is reported as CEF reports it,
// nothing else reaches the host, and the renderer answers the next call.
// The product runs on CEF's wrapper in a renderer of libcef.so, which it
// meets only at CEF's C API: every call crosses both sides of CEF's glue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/renderer_app.h"
#include "testing/libcef_renderer.h"
#include "testing/recorded_output.h"

namespace pellucid {
namespace {

using cef_standin::Entries;
using cef_standin::Entry;
using cef_standin::LibcefRenderer;
using cef_standin::RecordedOutput;
using nlohmann::json;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;

std::u16string U16(const std::string& utf8) {
  return CefString(utf8).ToString16();
}

std::string U8(const std::u16string& text) {
  return CefString(text).ToString();
}

double ParseDouble(const json& value) {
  if (value.is_number()) return value.get<double>();
  const std::string text = value.get<std::string>();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (text == "-0") return -0.0;
  ADD_FAILURE() << "unknown double " << text;
  return 0;
}

// An expected entry. `non_negative_int` stands for any int of at least 0.
struct ExpectedEntry {
  Entry entry;
  bool non_negative_int = false;
};

ExpectedEntry ParseEntry(const json& given) {
  ExpectedEntry expected;
  if (given.contains("int")) {
    const json& value = given["int"];
    if (value == "pid") {
      expected.entry = Entry::Int(static_cast<int>(getpid()));
    } else if (value == "non-negative") {
      expected.entry = Entry::Int(0);
      expected.non_negative_int = true;
    } else {
      expected.entry = Entry::Int(value.get<int>());
    }
  } else if (given.contains("bool")) {
    expected.entry = Entry::Bool(given["bool"].get<bool>());
  } else if (given.contains("double")) {
    expected.entry = Entry::Double(ParseDouble(given["double"]));
  } else if (given.contains("string")) {
    expected.entry = Entry::String(U16(given["string"].get<std::string>()));
  } else if (given.contains("units")) {
    std::u16string text;
    for (const json& unit : given["units"])
      text += static_cast<char16_t>(unit.get<int>());
    expected.entry = Entry::String(text);
  } else if (given.contains("repeat")) {
    const std::u16string unit = U16(given["repeat"][0].get<std::string>());
    std::u16string text;
    for (int i = given["repeat"][1].get<int>(); i > 0; --i) text += unit;
    expected.entry = Entry::String(text);
  } else {
    ADD_FAILURE() << "unknown entry " << given.dump();
  }
  return expected;
}

bool Matches(const std::vector<ExpectedEntry>& expected,
             const Entries& actual) {
  if (expected.size() != actual.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].non_negative_int) {
      if (actual[i].type != VTYPE_INT || actual[i].int_value < 0) return false;
    } else if (expected[i].entry != actual[i]) {
      return false;
    }
  }
  return true;
}

std::string Describe(const Entries& entries) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out << ", ";
    // A mebibyte string is not worth printing whole.
    if (entries[i].type == VTYPE_STRING &&
        entries[i].string_value.size() > 64) {
      out << "{\"string\": " << entries[i].string_value.size() << " units}";
    } else {
      out << entries[i];
    }
  }
  out << "]";
  return out.str();
}

json LoadCases() {
  std::ifstream file(PELLUCID_BAD_BRIDGE_CALLS);
  EXPECT_TRUE(file) << "cannot open " << PELLUCID_BAD_BRIDGE_CALLS;
  return json::parse(file)["cases"];
}

TEST(BadBridgeCallsTest, EachGetsItsOutcomeAndNothingElseIsSent) {
  const json cases = LoadCases();
  // The table is meant to be broad; a truncated file must not pass quietly.
  ASSERT_GE(cases.size(), 40u);

  LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
  ASSERT_TRUE(renderer.started());
  RecordedOutput& sink = renderer.output();
  ASSERT_TRUE(renderer.AddBrowser(kBrowser));
  ASSERT_TRUE(renderer.AddFrame(kBrowser, kMainFrame, 0, "main",
                                "https://page.example/"));

  size_t tried = 0;
  for (const json& c : cases) {
    const std::string name = c["name"].get<std::string>();
    SCOPED_TRACE(name);
    // A fresh document for every case, as after a reload.
    ASSERT_TRUE(renderer.Reload(kMainFrame));
    sink.Clear();

    // The call's own outcome: the kind of value it returned, or the Error
    // it threw.
    const std::string setup = c.value("setup", std::string());
    const std::string script =
        setup + " var __outcome; try { __outcome = 'returned ' + typeof (" +
        c["call"].get<std::string>() +
        "); } catch (e) {"
        " __outcome = (e instanceof Error ? 'Error: ' : 'not an Error: ') +"
        " e.message; } __outcome";
    std::u16string outcome;
    std::u16string thrown;
    ASSERT_TRUE(renderer.Run(kMainFrame, U16(script), "bad_call.js", &thrown,
                             &outcome))
        << U8(thrown);

    if (c.contains("error")) {
      EXPECT_EQ(U8(outcome), "Error: " + c["error"].get<std::string>());
      EXPECT_TRUE(sink.messages().empty())
          << "sent " << sink.messages().size() << " messages, first "
          << sink.messages()[0].name;
    } else {
      EXPECT_EQ(U8(outcome), "returned undefined");
      const json& message = c["message"];
      std::vector<ExpectedEntry> expected;
      for (const json& entry : message["args"])
        expected.push_back(ParseEntry(entry));
      ASSERT_EQ(sink.messages().size(), 1u);
      const cef_standin::SentMessage& sent = sink.messages()[0];
      EXPECT_EQ(sent.name, message["name"].get<std::string>());
      EXPECT_EQ(sent.target, PID_BROWSER);
      EXPECT_EQ(sent.frame_id, kMainFrame);
      EXPECT_EQ(sent.browser_id, kBrowser);
      EXPECT_TRUE(Matches(expected, sent.args)) << Describe(sent.args);
    }
    // A getter's exception inside the lookup reaches the host as CEF reports
    // it; nothing else is reported.
    std::vector<std::string> console;
    std::vector<std::string> exceptions;
    for (const auto& line : sink.console()) {
      EXPECT_EQ(line.frame_id, kMainFrame);
      console.push_back(U8(line.text));
    }
    for (const auto& exception : sink.exceptions()) {
      EXPECT_EQ(exception.frame_id, kMainFrame);
      exceptions.push_back(U8(exception.message));
    }
    if (c.contains("reported")) {
      const std::string reported = c["reported"].get<std::string>();
      EXPECT_EQ(console, std::vector<std::string>{"Uncaught " + reported});
      EXPECT_EQ(exceptions, std::vector<std::string>{reported});
    } else {
      EXPECT_TRUE(console.empty()) << console[0];
      EXPECT_TRUE(exceptions.empty()) << exceptions[0];
    }

    // Whatever came before, the renderer answers the next call.
    sink.Clear();
    std::u16string next;
    EXPECT_TRUE(renderer.Run(kMainFrame, u"cef_notify_is_ready() === undefined",
                             "next.js", &thrown, &next))
        << U8(thrown);
    EXPECT_EQ(U8(next), "true");
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].name, "cef_notify_is_ready");
    EXPECT_TRUE(sink.messages()[0].args.empty());
    ++tried;
  }
  // Printed for the reliability notes.
  std::printf("bad bridge calls tried: %zu\n", tried);
}

}  // namespace
}  // namespace pellucid
