/*
 * Checks that frames survive the trip from EncodeFrame to bytes and back through FrameDecoder, and
 * that both ends refuse malformed or oversized input. Valid frames come from SampleFrames and
 * EveryValueType, are encoded by Bytes, and are compared as bytes again after decoding. Broken
 * streams are put together by hand from the little-endian helpers, since the encoder refuses to
 * write such things as a duplicate key. A decoder is fed with Append and then asked with Next,
 * which answers with a frame, a need for more bytes, or an error that is final. No decoder is
 * shared between tests.
 */
#include "wire/wire_format.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace cef_standin {
namespace wire {
namespace {

// Little-endian pieces for hand-made payloads.
std::string U8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
// The braces pick the initializer-list constructor, which stores the two bytes themselves; with
// parentheses the first would be taken as a repeat count. U16(0x0102) gives 02 01.
std::string U16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}
std::string U32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}
std::string I64(int64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) {
    // The cast to unsigned comes before the shift, so negative numbers are cut up by their bit
    // pattern: -3 gives fd followed by seven ff bytes.
    s.push_back(static_cast<char>(static_cast<uint64_t>(v) >> (8 * i)));
  }
  return s;
}
// The length prefix counts 16-bit code units, not bytes: u"k" becomes 01 00 00 00 6b 00. Units are
// copied without any conversion, so lone surrogates pass unchanged.
std::string Str16(const std::u16string& text) {
  std::string s = U32(static_cast<uint32_t>(text.size()));
  for (char16_t unit : text) s += U16(unit);
  return s;
}
// Header and payload with no checks at all, so a test can state a wrong version or type. The
// length covers the payload only, not the 8 header bytes: a payload of U32(1) makes a frame of 12
// bytes that announces 4.
std::string RawFrame(uint16_t type, const std::string& payload,
                     uint16_t version = kWireVersion) {
  return U32(static_cast<uint32_t>(payload.size())) + U16(version) + U16(type) +
         payload;
}
std::string U64(uint64_t v) { return I64(static_cast<int64_t>(v)); }
// The fields of a kProcessMessageSent payload up to the message name "m". The caller's `values`
// must go on from there, starting with the 32-bit count of arguments.
std::string MessageSentPayload(const std::string& values) {
  return U32(0) + I64(0) + U8(kProcessBrowser) + Str16(u"m") + values;
}

// Every value type, nested, with the code units that a careless codec loses.
ProcessMessage EveryValueType() {
  ProcessMessage message;
  // A lone high surrogate is not valid UTF-16, so a codec that went through UTF-8 could replace or
  // reject it. The key below does the same with a lone low surrogate.
  message.name = u"name \xd800 lone";
  DictionaryValue dictionary;
  dictionary.push_back({u"k\xdc00", Value::Int(-1)});
  dictionary.push_back({u"", Value::List({Value::Null()})});
  // The order matters: ValuesKeepTypesBitsAndCodeUnits looks up -0.0 at index 3, NaN at 4 and the
  // string with the lone surrogate at 7. Put new values at the end.
  message.arguments = {
      Value::Null(),
      Value::Bool(true),
      Value::Int(std::numeric_limits<int32_t>::min()),
      Value::Double(-0.0),
      Value::Double(std::numeric_limits<double>::quiet_NaN()),
      Value::Double(-std::numeric_limits<double>::infinity()),
      Value::String(u""),
      Value::String(u"\xdfff\xd83d\xde00 \u00e9"),
      Value::List({Value::Int(1), Value::List({Value::Dictionary({})})}),
      Value::Dictionary(dictionary),
  };
  return message;
}

std::vector<Frame> SampleFrames() {
  std::vector<Frame> frames;
  // The reference points into the vector, and the next call may reallocate it. Finish with one
  // frame before adding another, as the blocks below do.
  auto add = [&frames](FrameType type) -> Frame& {
    frames.emplace_back();
    frames.back().type = type;
    // The size is read after the frame was added, so the sequence numbers run 7, 14, 21 and so on,
    // and none is left at 0.
    frames.back().sequence = static_cast<uint32_t>(frames.size()) * 7;
    return frames.back();
  };
  add(FrameType::kCreateBrowser).browser_id = 3;
  add(FrameType::kDestroyBrowser).browser_id = -3;
  {
    Frame& f = add(FrameType::kCreateFrame);
    f.browser_id = 1;
    // Needs more than 32 bits, so an id cut to 32 bits would come back as 0. The int64_t is needed
    // because a plain int cannot be shifted by 40.
    f.frame_id = int64_t{1} << 40;
    f.parent_frame_id = 9;
    f.name = "child\xc3\xa9";
    f.url = "https://example.test/a?b";
  }
  add(FrameType::kCreateContext).frame_id = 2;
  add(FrameType::kReleaseContext).frame_id = -2;
  add(FrameType::kDetachFrame).frame_id = 4;
  {
    Frame& f = add(FrameType::kRunScript);
    f.frame_id = 5;
    f.text = u"cef_execute_command('\xd800');";
    f.url = "page.js";
  }
  {
    Frame& f = add(FrameType::kChangeFocus);
    f.browser_id = 1;
    f.has_frame = true;
    f.frame_id = 6;
    f.focus_node = FocusNode::kNonEditable;
  }
  {
    Frame& f = add(FrameType::kDeliverMessage);
    f.browser_id = 2;
    f.process = kProcessRenderer;
    f.message = EveryValueType();
  }
  {
    // A frame with a region, as the decoder gives it before its descriptor
    // is paired with it (frame_stream.h): its size only.
    Frame& f = add(FrameType::kDeliverSharedMessage);
    f.browser_id = 2;
    f.has_frame = true;
    f.frame_id = 3;
    f.message.name = u"shared \xd800";
    // Exactly the limit, which is still accepted; one byte more is refused, as the tests of broken
    // streams and of the encoder show.
    f.region_size = kMaxSharedMemorySize;
  }
  add(FrameType::kSync);
  add(FrameType::kEnd).exit_code = -7;
  {
    Frame& f = add(FrameType::kStartup);
    f.process_type = "gpu-process";
    f.schemes = {{u"client", 17, true}, {u"other", 0, false}};
  }
  {
    Frame& f = add(FrameType::kProcessMessageSent);
    f.browser_id = 1;
    f.frame_id = 8;
    f.message = EveryValueType();
  }
  {
    Frame& f = add(FrameType::kConsoleMessage);
    f.frame_id = 1;
    f.text = u"hello \xd801";
  }
  add(FrameType::kUncaughtException).text = u"Error: boom";
  {
    Frame& f = add(FrameType::kScriptResult);
    f.flag = true;
    f.text = u"undefined";
    f.exception = u"";
  }
  add(FrameType::kRequestRefused);
  add(FrameType::kMessageHandled).flag = true;
  add(FrameType::kIdle);
  {
    Frame& f = add(FrameType::kSharedMessageSent);
    f.frame_id = 9;
    f.message.name = u"x";
    // The smallest region that is accepted, since 0 bytes are refused.
    f.region_size = 1;
  }
  {
    // The focus change again, this time with has_frame left unset and a description of the node in
    // `name`.
    Frame& f = add(FrameType::kChangeFocus);
    f.focus_node = FocusNode::kDescribed;
    f.name = "<div role=\"textbox\">";
  }
  {
    Frame& f = add(FrameType::kNavigate);
    f.frame_id = 3;
    f.url = "file:///pages/a%20b.html";
  }
  {
    Frame& f = add(FrameType::kFocusElement);
    f.browser_id = 2;
    f.frame_id = int64_t{1} << 32;
    f.text = u"#name \xd800";
  }
  add(FrameType::kAdvanceClock);
  {
    Frame& f = add(FrameType::kUserAction);
    f.browser_id = 1;
    f.frame_id = 2;
    f.name = "select";
    f.text = u"#colour";
    // The empty string in the middle shows that entries are kept by count and length, not dropped
    // when they hold nothing.
    f.strings = {u"red", u"", u"\xdc00"};
  }
  {
    Frame& f = add(FrameType::kResourceResponse);
    f.status = 404;
    f.text = u"{\"error\": \"no such user\"}";
    f.strings = {u"content-type", u"application/json"};
  }
  {
    Frame& f = add(FrameType::kResourceRequest);
    f.browser_id = 1;
    f.frame_id = 2;
    f.name = "POST";
    f.url = "https://api.test/users";
    f.text = u"name=Ada";
  }
  {
    Frame& f = add(FrameType::kFrameCreated);
    f.browser_id = 1;
    // Cut to 32 bits this id would be 1, the same as the parent's, so the frame would seem to be
    // its own parent.
    f.frame_id = (int64_t{1} << 32) + 1;
    f.parent_frame_id = 1;
    f.name = "ad";
    f.url = "about:blank";
  }
  add(FrameType::kTimersPending);
  add(FrameType::kRequestFailed).text = u"no element matches \"#x\"";
  {
    Frame& f = add(FrameType::kMessageDropped);
    f.browser_id = 3;
    f.frame_id = 4;
    f.text = u"too large \xdc00";
    f.message.name = u"cefQueryMsg";
    f.message.arguments = {Value::Int(1), Value::Int(2), Value::Null(),
                           Value::Bool(true)};
  }
  add(FrameType::kReportOnSocket);
  add(FrameType::kRingWake);
  return frames;
}

// The fields of a frame as a re-encoding: two frames are equal when they
// encode to the same bytes.
std::string Bytes(const Frame& frame) {
  std::string out;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  // After a failure the caller still gets whatever `out` holds.
  EXPECT_TRUE(EncodeFrame(frame, &out));
  return out;
}

TEST(WireFormatTest, EveryFrameTypeSurvivesARoundTripInPieces) {
  const std::vector<Frame> frames = SampleFrames();
  std::string stream;
  for (const Frame& frame : frames) stream += Bytes(frame);

  // Fed one byte at a time, the decoder waits for each frame's last byte.
  FrameDecoder decoder;
  std::vector<Frame> decoded;
  std::string error;
  // Next is called until it stops giving frames, so after each byte the decoder must be waiting
  // for more. An error therefore fails the test at the very byte that brought it about.
  for (char byte : stream) {
    decoder.Append(&byte, 1);
    Frame frame;
    FrameDecoder::Status status;
    while ((status = decoder.Next(&frame, &error)) ==
           FrameDecoder::Status::kFrame) {
      decoded.push_back(frame);
    }
    ASSERT_EQ(status, FrameDecoder::Status::kNeedMore) << error;
  }
  // The stream ended on a frame boundary, so nothing may be left in the buffer.
  EXPECT_FALSE(decoder.HasPartialFrame());
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(FrameTypeName(frames[i].type));
    EXPECT_EQ(decoded[i].type, frames[i].type);
    EXPECT_EQ(Bytes(decoded[i]), Bytes(frames[i]));
  }
}

TEST(WireFormatTest, ValuesKeepTypesBitsAndCodeUnits) {
  Frame frame;
  frame.type = FrameType::kProcessMessageSent;
  frame.message = EveryValueType();
  FrameDecoder decoder;
  const std::string bytes = Bytes(frame);
  decoder.Append(bytes.data(), bytes.size());
  Frame decoded;
  std::string error;
  ASSERT_EQ(decoder.Next(&decoded, &error), FrameDecoder::Status::kFrame)
      << error;
  EXPECT_EQ(decoded.message.name, frame.message.name);
  // Fatal on a mismatch, because the loop below indexes both lists with one counter.
  ASSERT_EQ(decoded.message.arguments.size(), frame.message.arguments.size());
  for (size_t i = 0; i < frame.message.arguments.size(); ++i) {
    EXPECT_TRUE(decoded.message.arguments[i] == frame.message.arguments[i])
        << "argument " << i;
  }
  // Compared as doubles, -0.0 equals 0.0, so a lost sign would need this separate check to show.
  EXPECT_TRUE(std::signbit(decoded.message.arguments[3].double_value));
  EXPECT_TRUE(std::isnan(decoded.message.arguments[4].double_value));
  EXPECT_EQ(decoded.message.arguments[7].string_value[0], u'\xdfff');
}

// What a message_dropped report carries of a message: its name and the
// numbers and booleans of its head, no text, however large the message.
TEST(WireFormatTest, ADroppedMessageKeepsItsNameAndTheScalarsOfItsHead) {
  ProcessMessage message;
  message.name = u"cefQueryMsg";
  message.arguments = {Value::Int(1),
                       Value::Int(2),
                       Value::String(std::u16string(1 << 20, u'x')),
                       Value::Bool(true),
                       Value::Double(2.5),
                       Value::List({Value::Int(3)}),
                       Value::Dictionary({{u"k", Value::Int(4)}})};
  // These follow the seven entries above, so Int(0) lands at index 7 and the message has 27
  // arguments, more than the head keeps.
  for (int i = 0; i < 20; ++i) message.arguments.push_back(Value::Int(i));
  const ProcessMessage head = DroppedMessageHead(message);
  EXPECT_EQ(head.name, message.name);
  ASSERT_EQ(head.arguments.size(), kDroppedMessageEntries);
  // Text, lists and dictionaries turn into nulls in place instead of being left out, so the
  // entries after them keep their positions.
  const std::vector<Value> expected = {
      Value::Int(1),      Value::Int(2), Value::Null(), Value::Bool(true),
      Value::Double(2.5), Value::Null(), Value::Null(), Value::Int(0)};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(head.arguments[i] == expected[i]) << "entry " << i;
  }
  // Int(0) is at index 7, so Int(8) is at index 15 and the head has 16 entries. A change to
  // kDroppedMessageEntries needs a new number here.
  EXPECT_TRUE(head.arguments.back() == Value::Int(8));
}

struct BrokenStreamCase {
  const char* name;
  std::string bytes;
  // Only a part of the decoder's message, looked up with find, so the wording around it may
  // change.
  const char* error;  // nullptr: not an error, the stream merely stops
};

TEST(WireFormatTest, BrokenStreamsAreRejectedWithAReason) {
  // One argument holding a chain of lists with one entry each, 5 bytes per level, that goes past
  // kMaxValueDepth before it reaches the null at the bottom.
  const std::string depth_bomb = [] {
    std::string values;
    for (int i = 0; i < kMaxValueDepth + 1; ++i) {
      values += U8(static_cast<uint8_t>(Value::Type::kList)) + U32(1);
    }
    return U32(1) + values + U8(static_cast<uint8_t>(Value::Type::kNull));
  }();
  // Each error case names the check that must catch it. The payload cut short keeps 10 of 12
  // bytes: the header and half of its 4-byte payload. The two list counts both have 0 bytes after
  // them, yet expect different reasons: 0xfffffff0 is stopped by the limit on entries, while 60000
  // has to get past that limit to be measured against the bytes left. A limit below 60000 would
  // change the second reason.
  const BrokenStreamCase cases[] = {
      {"a header cut short", U32(4) + U16(kWireVersion), nullptr},
      {"a payload cut short",
       RawFrame(static_cast<uint16_t>(FrameType::kSync), U32(1)).substr(0, 10),
       nullptr},
      // The header alone is enough to refuse a length over the cap: the
      // decoder does not wait for (or buffer) the announced bytes.
      {"an oversized length",
       U32(kMaxFramePayload + 1) + U16(kWireVersion) +
           U16(static_cast<uint16_t>(FrameType::kSync)),
       "more than the limit"},
      {"a 4 GiB length",
       U32(0xffffffffu) + U16(kWireVersion) +
           U16(static_cast<uint16_t>(FrameType::kSync)),
       "more than the limit"},
      {"an unknown frame type", RawFrame(42, U32(1)), "unknown type 42"},
      {"another wire version",
       RawFrame(static_cast<uint16_t>(FrameType::kSync), U32(1), 9),
       "wire version 9"},
      {"a payload shorter than its fields",
       RawFrame(static_cast<uint16_t>(FrameType::kEnd), U32(1)), "ends inside"},
      {"bytes after the fields",
       RawFrame(static_cast<uint16_t>(FrameType::kSync), U32(1) + U8(0)),
       "after the payload's end"},
      {"a string longer than its frame",
       RawFrame(static_cast<uint16_t>(FrameType::kConsoleMessage),
                U32(1) + I64(1) + U32(0x7fffffff) + "ab"),
       "longer than its frame"},
      {"a list count larger than the bytes left",
       RawFrame(static_cast<uint16_t>(FrameType::kProcessMessageSent),
                MessageSentPayload(U32(60000))),
       "entries in 0 bytes"},
      {"a list count over the limit",
       RawFrame(static_cast<uint16_t>(FrameType::kProcessMessageSent),
                MessageSentPayload(U32(0xfffffff0u))),
       "more than the limit"},
      {"values nested too deep",
       RawFrame(static_cast<uint16_t>(FrameType::kProcessMessageSent),
                MessageSentPayload(depth_bomb)),
       "nested too deep"},
      {"an unknown value tag",
       RawFrame(static_cast<uint16_t>(FrameType::kProcessMessageSent),
                MessageSentPayload(U32(1) + U8(6))),
       "unknown type 6"},
      {"a bool that is not 0 or 1",
       RawFrame(static_cast<uint16_t>(FrameType::kMessageHandled),
                U32(1) + U8(2)),
       "neither 0 nor 1"},
      {"a dictionary with a key twice",
       RawFrame(
           static_cast<uint16_t>(FrameType::kProcessMessageSent),
           MessageSentPayload(
               U32(1) + U8(static_cast<uint8_t>(Value::Type::kDictionary)) +
               U32(2) + Str16(u"k") + U8(1) + Str16(u"k") + U8(1))),
       "key twice"},
      {"a shared region of 0 bytes",
       RawFrame(static_cast<uint16_t>(FrameType::kSharedMessageSent),
                U32(1) + I64(1) + U8(kProcessBrowser) + Str16(u"m") + U64(0)),
       "0 bytes"},
      {"a shared region over the limit",
       RawFrame(static_cast<uint16_t>(FrameType::kDeliverSharedMessage),
                U32(1) + U32(1) + U8(0) + I64(0) + U8(kProcessBrowser) +
                    Str16(u"m") + U64(kMaxSharedMemorySize + 1)),
       "more than the limit"},
      {"an unknown focus node",
       RawFrame(static_cast<uint16_t>(FrameType::kChangeFocus),
                U32(1) + U32(1) + U8(0) + I64(0) + U8(4)),
       "focus node"},
  };
  for (const BrokenStreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, since one that has met an error gives nothing but errors
    // afterwards.
    FrameDecoder decoder;
    decoder.Append(c.bytes.data(), c.bytes.size());
    Frame frame;
    std::string error;
    const FrameDecoder::Status status = decoder.Next(&frame, &error);
    // What has arrived so far is valid, so the decoder has to report the unfinished frame as
    // partial and not as an error.
    if (c.error == nullptr) {
      EXPECT_EQ(status, FrameDecoder::Status::kNeedMore);
      EXPECT_TRUE(decoder.HasPartialFrame());
      continue;
    }
    ASSERT_EQ(status, FrameDecoder::Status::kError);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Once broken, the decoder stays broken, also when more bytes come.
    decoder.Append(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(decoder.Next(&frame, &error), FrameDecoder::Status::kError);
  }
}

TEST(WireFormatTest, TheEncoderRefusesWhatTheDecoderWouldRefuse) {
  Frame frame;
  frame.type = FrameType::kProcessMessageSent;
  frame.message.name = u"m";
  std::string out;

  Value nested = Value::Null();
  // Wraps the null in kMaxValueDepth lists, one more than is accepted; the end of this test passes
  // with one list fewer.
  for (int i = 0; i < kMaxValueDepth; ++i) nested = Value::List({nested});
  frame.message.arguments = {nested};
  EXPECT_FALSE(EncodeFrame(frame, &out)) << "too deep";

  frame.message.arguments.assign(kMaxValueCount + 1, Value::Null());
  EXPECT_FALSE(EncodeFrame(frame, &out)) << "too many values";

  // At two bytes per unit the text alone takes up the whole payload limit, so the fields in front
  // of it push the frame over.
  frame.message.arguments = {
      Value::String(std::u16string(kMaxFramePayload / 2, u'x'))};
  EXPECT_FALSE(EncodeFrame(frame, &out)) << "too large";

  frame.message.arguments = {
      Value::Dictionary({{u"k", Value::Null()}, {u"k", Value::Null()}})};
  EXPECT_FALSE(EncodeFrame(frame, &out)) << "a key twice";

  Frame shared;
  shared.type = FrameType::kSharedMessageSent;
  shared.message.name = u"m";
  // The region size was never set, and the encoder must refuse it just as the decoder refuses a
  // size of 0.
  EXPECT_FALSE(EncodeFrame(shared, &out)) << "a region of 0 bytes";
  shared.region_size = kMaxSharedMemorySize + 1;
  EXPECT_FALSE(EncodeFrame(shared, &out)) << "a region over the limit";
  std::string error;
  std::unique_ptr<SharedMemory> unsealed = SharedMemory::Create(16, &error);
  ASSERT_TRUE(unsealed) << error;
  shared.message.shared = std::move(unsealed);
  EXPECT_FALSE(EncodeFrame(shared, &out)) << "an unsealed region";
  // None of the refused calls may leave bytes behind. The successful call below writes to the same
  // string, and all of it is fed to the decoder.
  EXPECT_TRUE(out.empty());

  // Just inside the limits it goes through and decodes.
  nested = Value::Null();
  for (int i = 0; i < kMaxValueDepth - 1; ++i) nested = Value::List({nested});
  frame.message.arguments = {nested};
  ASSERT_TRUE(EncodeFrame(frame, &out));
  FrameDecoder decoder;
  decoder.Append(out.data(), out.size());
  Frame decoded;
  EXPECT_EQ(decoder.Next(&decoded, &error), FrameDecoder::Status::kFrame)
      << error;
}

}  // namespace
}  // namespace wire
}  // namespace cef_standin
