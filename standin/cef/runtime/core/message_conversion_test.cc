/*
 * Holds EncodeMessageReport to the slower path through ToChannelMessage and EncodeFrame: for each
 * message both must give the same bytes, or both must refuse. The helpers build messages that sit
 * just inside or just outside the limits on depth, number of values and size. A last test covers a
 * message over a shared memory region, which the direct path must leave to ToChannelMessage.
 */
#include "runtime/core/message_conversion.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "gtest/gtest.h"
#include "include/cef_process_message.h"
#include "include/cef_shared_process_message_builder.h"
#include "include/cef_values.h"

namespace cef_standin {
namespace {

constexpr int kBrowser = 3;
// Needs more than 32 bits, so a frame id cut to an int on one of the paths would change the bytes.
constexpr int64_t kFrame = int64_t{1} << 40;

// What the report of `message` was before it was encoded straight from the
// list: the channel's values, then EncodeFrame. Empty when that refuses.
std::string ByChannelValues(CefRefPtr<CefProcessMessage> message,
                            uint8_t process) {
  wire::Frame frame;
  frame.type = wire::FrameType::kProcessMessageSent;
  frame.browser_id = kBrowser;
  frame.frame_id = kFrame;
  frame.process = process;
  std::string bytes;
  if (!ToChannelMessage(message, &frame.message) ||
      !wire::EncodeFrame(frame, &bytes)) {
    // The empty string stands for a refusal, and the main test relies on this when it compares
    // with `carried`.
    return std::string();
  }
  return bytes;
}

CefRefPtr<CefProcessMessage> Message(
    const std::function<void(CefRefPtr<CefListValue>)>& fill) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create("a.message");
  // Fills the message's own argument list in place, so nothing has to be set on the message
  // afterwards.
  fill(message->GetArgumentList());
  return message;
}

// A list nested `depth` deep in the argument list (depth 1: a flat list),
// the innermost holding an int; through dictionaries when asked.
CefRefPtr<CefProcessMessage> Nested(int depth, bool dictionaries) {
  return Message([&](CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetInt(0, 7);
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    dictionary->SetInt("n", 7);
    // Each round wraps the value once more. The argument list is level 1 and the innermost
    // container is the last level, so depth - 2 rounds are needed: depth 3 gives one round, and
    // the arguments hold a list that holds the list with 7. Depth 2 gives no round.
    for (int level = depth - 1; level > 1; --level) {
      if (dictionaries) {
        CefRefPtr<CefDictionaryValue> outer = CefDictionaryValue::Create();
        outer->SetDictionary("d", dictionary);
        dictionary = outer;
      } else {
        CefRefPtr<CefListValue> outer = CefListValue::Create();
        outer->SetList(0, list);
        list = outer;
      }
    }
    if (depth == 1) {
      // At depth 1 the argument list itself is the innermost level, so the int goes straight into
      // it.
      arguments->SetInt(0, 7);
    } else if (dictionaries) {
      arguments->SetDictionary(0, dictionary);
    } else {
      arguments->SetList(0, list);
    }
  });
}

CefRefPtr<CefProcessMessage> Ints(size_t count) {
  return Message([&](CefRefPtr<CefListValue> arguments) {
    for (size_t i = 0; i < count; ++i) {
      arguments->SetInt(i, static_cast<int>(i));
    }
  });
}

TEST(EncodeMessageReportTest, GivesTheBytesOfTheChannelsValuesOrRefusesAsThey) {
  // Surrogates without a partner and a zero at the end: not valid UTF-16, and longer than a reader
  // that stops at zero would see. Both paths have to treat all five units alike.
  const std::u16string odd = {u'a', 0xd800, u'\u00e9', 0xdfff, 0};
  const struct {
    const char* what;
    CefRefPtr<CefProcessMessage> message;
    bool carried;
  } cases[] = {
      {"four ints", Message([](CefRefPtr<CefListValue> a) {
         for (int i = 0; i < 4; ++i) a->SetInt(i, i + 1);
       }),
       true},
      {"no arguments", Message([](CefRefPtr<CefListValue>) {}), true},
      {"every type", Message([&](CefRefPtr<CefListValue> a) {
         // The results are compared as bytes, so the sign of -0.0 and the bits of the NaN count,
         // which a comparison of doubles would miss.
         a->SetNull(0);
         a->SetBool(1, true);
         a->SetBool(2, false);
         a->SetInt(3, std::numeric_limits<int>::min());
         a->SetDouble(4, -0.0);
         a->SetDouble(5, std::nan(""));
         a->SetString(6, CefString(odd));
         a->SetString(7, CefString());
         a->SetNull(8);
         CefRefPtr<CefListValue> inner = CefListValue::Create();
         inner->SetString(0, "in");
         inner->SetList(1, CefListValue::Create());
         a->SetList(9, inner);
         CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
         d->SetDouble("b", 1.5);
         d->SetString("a", CefString(odd));
         d->SetList("c", inner);
         d->SetDictionary("e", CefDictionaryValue::Create());
         a->SetDictionary(10, d);
       }),
       true},
      {"strings longer than a few hundred bytes",
       Message([&](CefRefPtr<CefListValue> a) {
         // 300 times five units makes 1500, or 3000 bytes as char16_t; the piece of 120 units
         // below makes 240. The int between them shows whether the position after a long string is
         // right.
         std::u16string text;
         for (int i = 0; i < 300; ++i) text += odd;
         a->SetString(0, CefString(text));
         a->SetInt(1, 5);
         a->SetString(2, CefString(text.substr(0, 120)));
       }),
       true},
      {"lists 32 deep", Nested(32, false), true},
      {"lists 33 deep", Nested(33, false), false},
      {"dictionaries 32 deep", Nested(32, true), true},
      {"dictionaries 33 deep", Nested(33, true), false},
      {"the most values", Ints(wire::kMaxValueCount), true},
      {"one value more", Ints(wire::kMaxValueCount + 1), false},
      {"a string too large", Message([](CefRefPtr<CefListValue> a) {
         // Units of two bytes, so half the limit in units is the whole limit in bytes, with
         // nothing left for the rest of the frame.
         a->SetString(0, CefString(std::u16string(wire::kMaxFramePayload / 2,
                                                  u'x')));
       }),
       false},
      {"strings too large together", Message([](CefRefPtr<CefListValue> a) {
         // Each string takes half the limit in bytes and would fit alone, so the refusal has to
         // come from the running total.
         const std::u16string half(wire::kMaxFramePayload / 4, u'x');
         a->SetString(0, CefString(half));
         a->SetString(1, CefString(half));
       }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint8_t process : {wire::kProcessBrowser, wire::kProcessRenderer}) {
      const std::string expected = ByChannelValues(c.message, process);
      // Checks the table against the slower path first, so a wrong row is not mistaken for a fault
      // in the direct encoder.
      EXPECT_EQ(!expected.empty(), c.carried);
      // Appended after what the buffer holds, which a refusal leaves.
      std::string bytes = "before";
      EXPECT_EQ(EncodeMessageReport(kBrowser, kFrame, process, c.message,
                                    &bytes),
                c.carried);
      // One check for both outcomes: `expected` is empty for a refused message, so the buffer must
      // then hold "before" and nothing more.
      EXPECT_EQ(bytes, "before" + expected);
    }
  }
}

TEST(EncodeMessageReportTest, LeavesAMessageWithARegionToTheChannelsValues) {
  CefRefPtr<CefSharedProcessMessageBuilder> builder =
      CefSharedProcessMessageBuilder::Create("big", 64);
  // Stops here when no region could be made, since the message built below depends on it.
  ASSERT_TRUE(builder->IsValid());
  CefRefPtr<CefProcessMessage> message = builder->Build();
  ASSERT_TRUE(message);
  std::string bytes;
  EXPECT_FALSE(EncodeMessageReport(kBrowser, kFrame, wire::kProcessBrowser,
                                   message, &bytes));
  // The refusal must leave the empty buffer empty, with no started frame in it.
  EXPECT_TRUE(bytes.empty());
  wire::ProcessMessage converted;
  // The same message converts by the other path, which hands over the region in place of
  // arguments.
  EXPECT_TRUE(ToChannelMessage(message, &converted));
  EXPECT_TRUE(converted.shared);
}

}  // namespace
}  // namespace cef_standin
