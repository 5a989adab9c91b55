// The wire format of the channel between the simulated browser process and a
// sub-process: length-prefixed binary frames over a stream socket.
//
// Every frame is an 8-byte header followed by its payload:
//
//   uint32 payload_length   little endian, at most kMaxFramePayload
//   uint16 version          kWireVersion
//   uint16 type             a FrameType
//
// Payloads are built from little-endian integers, IEEE 754 doubles (their
// 64 bits), UTF-8 strings (uint32 byte count, bytes) and UTF-16 strings
// (uint32 code unit count, code units). UTF-16 strings carry every code unit
// as it is, lone surrogates included. Values are a one-byte tag (the
// cef_value_type_t number) followed by their content; lists and
// dictionaries carry a uint32 element count and nest at most kMaxValueDepth
// deep. A bool is one byte, 0 or 1.
//
// Nothing read from the wire is trusted: every length and count is checked
// against the limits below and against the bytes that are actually left in
// the payload before anything is allocated for it.
//
// Shared-memory messages (built with CefSharedProcessMessageBuilder) travel
// in frames of their own, deliver_shared_message and shared_message_sent,
// which give the message's name and its region's size; the region itself is
// a sealed memfd (shared_memory.h) whose descriptor goes over the socket as
// SCM_RIGHTS ancillary data, sent with the frame's first byte, one
// descriptor per frame. The frame limit does not apply to the region: its
// limit is kMaxSharedMemorySize. frame_stream.h pairs descriptors with their
// frames and says what breaks a stream. Version 2 added these frames; a
// version 1 peer is refused by the version check.
//
// This library knows nothing of CEF's types; each side converts.
#ifndef STANDIN_WIRE_WIRE_FORMAT_H_
#define STANDIN_WIRE_WIRE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wire/shared_memory.h"

namespace cef_standin {
namespace wire {

inline constexpr uint16_t kWireVersion = 2;
inline constexpr size_t kFrameHeaderSize = 8;
// The largest payload either side accepts or sends.
inline constexpr uint32_t kMaxFramePayload = 16u << 20;
// The deepest nesting of lists and dictionaries; a flat list has depth 1.
inline constexpr int kMaxValueDepth = 32;
// The most values in one frame, counted over every level of nesting. With
// the payload cap this bounds what decoding one frame can allocate.
inline constexpr uint32_t kMaxValueCount = 1u << 16;

enum class FrameType : uint16_t {
  // Browser process to sub-process: requests. Each starts with a uint32
  // sequence number chosen by the browser process.
  kCreateBrowser = 1,
  kDestroyBrowser = 2,
  kCreateFrame = 3,
  kCreateContext = 4,
  kReleaseContext = 5,
  kRunScript = 6,
  kChangeFocus = 7,
  kDetachFrame = 8,
  kDeliverMessage = 9,
  kSync = 10,  // answered with kIdle once everything before it is done
  kEnd = 11,   // the sub-process ends with the exit code given
  kDeliverSharedMessage = 12,  // kDeliverMessage of a shared-memory message
  // Pages: load a URL into a frame, as a navigation; focus the element that
  // a CSS selector names; move the renderer's virtual clock on to its next
  // timer and run that timer.
  kNavigate = 13,
  kFocusElement = 14,
  kAdvanceClock = 15,
  // A user's action (click, fill, type, press, check, uncheck, select) on
  // the element that a CSS selector names: the action in name, the
  // selector in text, its arguments in strings.
  kUserAction = 16,
  // The answer to a sub-process's kResourceRequest, the one it waits for:
  // the HTTP status (0: no answer, a network error), the headers as name
  // and value pairs in strings, the body in text.
  kResourceResponse = 17,

  // Sub-process to browser process: reports.
  kStartup = 64,
  kProcessMessageSent = 65,
  kConsoleMessage = 66,
  kUncaughtException = 67,
  kScriptResult = 68,
  kRequestRefused = 69,  // an operation on an unknown browser or frame id
  kMessageHandled = 70,  // whether a delivered message was handled
  kIdle = 71,
  kSharedMessageSent = 72,  // kProcessMessageSent of a shared-memory message
  kFrameCreated = 73,       // the renderer made a frame for a page's <iframe>
  kTimersPending = 74,      // sent before the kIdle of the same sequence when
                            // timers are set: idle, but not done
  kRequestFailed = 75,      // a request refused, with the reason
  // A process message that the channel could not carry: why (text), and
  // the message's name with the head of its argument list, no text in it
  // (DroppedMessageHead), so that the browser process can tell whose it
  // was and answer it.
  kMessageDropped = 76,
  // A page's fetch() or XMLHttpRequest that only the browser process can
  // answer: the method in name, the url, the request body in text. The
  // sub-process waits for the kResourceResponse.
  kResourceRequest = 77,
  // With a report ring (report_ring.h): in the ring, "the next report comes
  // over the socket" (one that carries a region, or too large for the
  // ring), so that the browser process keeps the reports in the order they
  // were made; on the socket, "there are reports in the ring" for a browser
  // process that said it sleeps. Both carry a sequence number only, which
  // counts them.
  kReportOnSocket = 78,
  kRingWake = 79,
};

// Whether frames of `type` carry a shared memory region (and its
// descriptor) in place of an argument list.
inline bool CarriesRegion(FrameType type) {
  return type == FrameType::kDeliverSharedMessage ||
         type == FrameType::kSharedMessageSent;
}

// Whether `type` is one of the FrameType values above.
bool IsKnownFrameType(uint16_t type);
// "create_browser", "startup", ...; "unknown" for other values.
const char* FrameTypeName(FrameType type);

// One value of a list or dictionary: what CefListValue can hold.
struct Value;
struct DictionaryEntry;
using ListValue = std::vector<Value>;
using DictionaryValue = std::vector<DictionaryEntry>;  // keys unique

struct Value {
  // The numbers are cef_value_type_t's.
  enum class Type : uint8_t {
    kNull = 1,
    kBool = 2,
    kInt = 3,
    kDouble = 4,
    kString = 5,
    kDictionary = 7,
    kList = 8,
  };

  static Value Null();
  static Value Bool(bool value);
  static Value Int(int32_t value);
  static Value Double(double value);
  static Value String(std::u16string value);
  static Value List(ListValue value);
  static Value Dictionary(DictionaryValue value);

  Type type = Type::kNull;
  bool bool_value = false;
  int32_t int_value = 0;
  double double_value = 0;
  std::u16string string_value;
  ListValue list_value;
  DictionaryValue dictionary_value;
};

struct DictionaryEntry {
  std::u16string key;
  Value value;
};

// Exact equality: doubles compare by their bits, so NaN equals NaN and -0
// differs from 0.
bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) { return !(a == b); }
bool operator==(const DictionaryEntry& a, const DictionaryEntry& b);

// A process message: a name and either an argument list or, for a
// shared-memory message, a sealed region (and no arguments).
struct ProcessMessage {
  std::u16string name;
  ListValue arguments;
  std::shared_ptr<const SharedMemory> shared;
};

// What a message_dropped report carries of `message`: its name and the
// first kDroppedMessageEntries entries of its argument list, the ints,
// bools and doubles as they are and every other value (strings, lists,
// dictionaries) as null. Small whatever the message was.
inline constexpr size_t kDroppedMessageEntries = 16;
ProcessMessage DroppedMessageHead(const ProcessMessage& message);

// The focused node of a focus change.
// kDescribed: an element described in the frame's `name` ("<textarea>",
// "<div role=textbox>"; see element_description.h).
enum class FocusNode : uint8_t {
  kNone = 0,
  kEditable = 1,
  kNonEditable = 2,
  kDescribed = 3,
};

// Process ids as cef_process_id_t numbers them.
inline constexpr uint8_t kProcessBrowser = 0;
inline constexpr uint8_t kProcessRenderer = 1;

// A frame of either direction. Only the fields of its type are used; see
// wire_format.cc for the layout of each type.
struct Frame {
  FrameType type = FrameType::kSync;
  uint32_t sequence = 0;  // requests, and the reports that answer one

  int32_t browser_id = 0;
  int64_t frame_id = 0;
  bool has_frame = false;       // kChangeFocus, kDeliver(Shared)Message
  int64_t parent_frame_id = 0;  // kCreateFrame; 0 for a main frame
  std::string name;             // kCreateFrame
  std::string url;              // kCreateFrame; the script's url for kRunScript
  std::u16string text;          // script, console text, exception, result
  std::u16string exception;     // kScriptResult
  // kCreateFrame and kFrameCreated use name and url, kNavigate url;
  // kFocusElement and kRequestFailed text; kUserAction name and text.
  // kUserAction: the action's arguments; kResourceResponse: its headers.
  std::vector<std::u16string> strings;
  int32_t status = 0;  // kResourceResponse
  bool flag = false;            // script ok, message handled
  FocusNode focus_node = FocusNode::kNone;
  uint8_t process = kProcessBrowser;  // source or target process
  ProcessMessage message;
  // The size of the region of a frame that carries one: what the frame
  // says, before its descriptor is paired with it. Encoding writes the size
  // of message.shared when that is set, and this otherwise.
  uint64_t region_size = 0;
  int32_t exit_code = 0;  // kEnd

  // kStartup
  struct Scheme {
    std::u16string name;
    int32_t options = 0;
    bool accepted = false;
  };
  std::string process_type;
  std::vector<Scheme> schemes;
  bool has_render_process_handler = false;
};

// Appends the whole frame, header included, to `out`. Returns false (and
// appends nothing) when the frame would break a limit: a payload larger than
// kMaxFramePayload, values nested deeper than kMaxValueDepth, more than
// kMaxValueCount values, a dictionary with a key twice, a region of 0 or
// more than kMaxSharedMemorySize bytes, an unsealed region. The region's
// descriptor is not part of the bytes: FrameWriter sends it.
bool EncodeFrame(const Frame& frame, std::string* out);

// Encodes a process message report (kProcessMessageSent) value by value,
// for a sender whose message is not a ProcessMessage (the renderer's
// CefProcessMessage), so that no Value is made for it: the bytes are those
// that EncodeFrame makes of the same frame, and the limits are the same.
// The arguments come in order after the constructor; a list or a
// dictionary is Begin* with its count, then its values (a dictionary's as
// Key, value, Key, value ...), then End. The caller keeps to the counts it
// gave. Keys are the caller's to keep unique, as a CefDictionaryValue's
// are.
//
//   MessageReportWriter w(&out, browser, frame, kProcessBrowser, name, 2);
//   w.Int(1); w.BeginList(1); w.String(u"a", 1); w.End();
//   if (!w.Finish()) ...  // a limit was broken: `out` is as it was
class MessageReportWriter {
 public:
  MessageReportWriter(std::string* out, int32_t browser_id, int64_t frame_id,
                      uint8_t process, const char16_t* name,
                      size_t name_length, size_t argument_count);
  MessageReportWriter(const MessageReportWriter&) = delete;
  MessageReportWriter& operator=(const MessageReportWriter&) = delete;

  // Each false once a limit is broken (and for every value after).
  bool Null();
  bool Bool(bool value);
  bool Int(int32_t value);
  bool Double(double value);
  bool String(const char16_t* text, size_t length);
  bool BeginList(size_t count);
  bool BeginDictionary(size_t count);
  bool Key(const char16_t* text, size_t length);
  void End();

  // Completes the frame's header; false, and `out` cut back to what it
  // held before, when the report breaks a limit.
  bool Finish();

 private:
  // Bytes go to `out_` through a buffer of this object's, so that each
  // number costs no call into the string.
  static constexpr size_t kStageSize = 256;

  bool NextValue(uint8_t tag);
  bool Nest(uint8_t tag, size_t count);
  bool Text(const char16_t* text, size_t length);
  void Little(uint64_t value, int bytes) {
    if (staged_ + 8 > kStageSize) Flush();
    for (int i = 0; i < bytes; ++i) {
      stage_[staged_++] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
  }
  void Byte(uint8_t value) {
    if (staged_ == kStageSize) Flush();
    stage_[staged_++] = static_cast<char>(value);
  }
  void Flush();
  // The payload's bytes so far.
  size_t PayloadSize() const {
    return out_->size() + staged_ - frame_at_ - kFrameHeaderSize;
  }

  std::string* const out_;
  const size_t frame_at_;
  uint32_t value_count_ = 0;
  int depth_ = 1;
  bool ok_ = true;
  size_t staged_ = 0;
  char stage_[kStageSize];
};

// Reads frames out of a byte stream that arrives in pieces. Frames that
// carry a region come without it: FrameReader pairs them with their
// descriptors.
class FrameDecoder {
 public:
  enum class Status { kFrame, kNeedMore, kError };

  // Adds bytes read from the stream. Only a header and at most one payload
  // of at most kMaxFramePayload bytes are kept besides what is added.
  void Append(const char* data, size_t size);

  // Decodes the next complete frame into `frame`. kNeedMore: the bytes so
  // far end inside a frame (or there are none). kError: the stream is
  // broken (bad version, unknown type, oversized length, malformed
  // payload); `error` says how, and the decoder stays broken.
  Status Next(Frame* frame, std::string* error);

  // True when bytes of an unfinished frame are held: a stream that ends
  // now ends inside a frame.
  bool HasPartialFrame() const { return buffer_.size() > start_; }

  // Where in the stream the next frame begins: the bytes of the frames
  // decoded so far.
  uint64_t position() const { return position_; }

 private:
  std::string buffer_;
  size_t start_ = 0;  // where the first frame not yet decoded begins
  uint64_t position_ = 0;
  std::string error_;
};

// Decodes one payload of the given type. Exposed for tests and fuzzing.
bool DecodePayload(FrameType type, const char* data, size_t size, Frame* frame,
                   std::string* error);

}  // namespace wire
}  // namespace cef_standin

#endif  // STANDIN_WIRE_WIRE_FORMAT_H_
