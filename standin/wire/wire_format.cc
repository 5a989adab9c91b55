/*
 * Turns frames into bytes and bytes into frames. EncodeFrame reserves a header, has PayloadWriter
 * append the payload and then fills the header in. FrameDecoder gathers stream bytes, and its Next
 * checks a header and hands the complete payload to DecodePayload, where PayloadReader measures
 * lengths and counts against the bytes left. MessageReportWriter writes one kind of frame value by
 * value, without a Frame, in the layout EncodePayload uses. EncodePayload, DecodeFields and that
 * writer must agree field by field, so a layout can only change in all of them together.
 */
#include "wire/wire_format.h"

#include <cstring>
#include <unordered_set>
#include <utility>

// Payload layouts, field by field (seq is the uint32 sequence number; id
// fields are int32 for browsers and int64 for frames; str8 and str16 are
// UTF-8 and UTF-16 strings; message is a str16 name, a uint32 count and
// that many values):
//
//   create_browser, destroy_browser   seq, browser_id
//   create_frame                      seq, browser_id, frame_id,
//                                     parent_frame_id, name str8, url str8
//   create_context, release_context,
//   detach_frame                      seq, frame_id
//   run_script                        seq, frame_id, code str16, url str8
//   change_focus                      seq, browser_id, has_frame bool,
//                                     frame_id, node uint8, and for the
//                                     node kDescribed its description str8
//   deliver_message                   seq, browser_id, has_frame bool,
//                                     frame_id, source uint8, message
//   deliver_shared_message            seq, browser_id, has_frame bool,
//                                     frame_id, source uint8, name str16,
//                                     region_size uint64 (its descriptor
//                                     beside the frame)
//   sync, advance_clock               seq
//   navigate                          seq, frame_id, url str8
//   focus_element                     seq, browser_id, frame_id,
//                                     selector str16
//   end                               seq, exit_code int32
//   startup                           process_type str8, has_handler bool,
//                                     count uint32, count times
//                                     (name str16, options int32,
//                                     accepted bool)
//   process_message_sent              browser_id, frame_id, target uint8,
//                                     message
//   shared_message_sent               browser_id, frame_id, target uint8,
//                                     name str16, region_size uint64 (its
//                                     descriptor beside the frame)
//   console_message,
//   uncaught_exception                browser_id, frame_id, text str16
//   script_result                     seq, ok bool, value str16,
//                                     exception str16
//   request_refused, idle,
//   timers_pending                    seq
//   request_failed                    seq, reason str16
//   frame_created                     browser_id, frame_id,
//                                     parent_frame_id, name str8, url str8
//   message_handled                   seq, handled bool
//   message_dropped                   browser_id, frame_id, why str16,
//                                     message (DroppedMessageHead)

namespace cef_standin {
namespace wire {

namespace {

// The smallest encoding of one value (its tag) and of one dictionary entry
// (an empty key and a tag): a count that needs more bytes than are left is
// rejected before anything is reserved for it.
constexpr size_t kMinValueSize = 1;
// 5 bytes: 4 for the length of an empty key and 1 for the tag. With 12 bytes left, Count accepts
// at most 12 / 5 = 2 entries.
constexpr size_t kMinDictionaryEntrySize = 4 + kMinValueSize;
// The length of an empty name (4), the options (4) and the accepted bool (1).
constexpr size_t kMinSchemeSize = 4 + 4 + 1;

// Appends the fields of one payload to a string that may already hold other frames. A method that
// returns false may have left part of its output behind; EncodeFrame cuts that off, so nothing
// here cleans up.
class PayloadWriter {
 public:
  // Appends to `out`; the payload is what is appended from here on.
  explicit PayloadWriter(std::string* out) : out_(out), start_(out->size()) {}

  // Counted from start_, so that earlier frames in the same string and this frame's header don't
  // count towards the payload limit.
  size_t size() const { return out_->size() - start_; }

  void U8(uint8_t value) { out_->push_back(static_cast<char>(value)); }
  void Bool(bool value) { U8(value ? 1 : 0); }
  void U16(uint16_t value) { Little(value, 2); }
  void U32(uint32_t value) { Little(value, 4); }
  void I32(int32_t value) { Little(static_cast<uint32_t>(value), 4); }
  void I64(int64_t value) { Little(static_cast<uint64_t>(value), 8); }
  void U64(uint64_t value) { Little(value, 8); }
  void F64(double value) {
    uint64_t bits;
    // Copies the bit pattern, so that -0.0 and the bits of a NaN arrive as they were.
    std::memcpy(&bits, &value, sizeof bits);
    Little(bits, 8);
  }
  bool String8(const std::string& text) {
    // Checked before the cast below, which would otherwise cut a huge length down to 32 bits.
    if (text.size() > kMaxFramePayload) return false;
    U32(static_cast<uint32_t>(text.size()));
    out_->append(text);
    return true;
  }
  // The length is in UTF-16 units, not bytes, and each unit goes out low byte first: u"A" becomes
  // 01 00 00 00 41 00.
  bool String16(const std::u16string& text) {
    if (text.size() > kMaxFramePayload / 2) return false;
    U32(static_cast<uint32_t>(text.size()));
    const size_t at = out_->size();
    // Grows the string once for the whole text. The pointer is taken only afterwards, because
    // growing can move the buffer.
    out_->resize(at + 2 * text.size());
    char* bytes = &(*out_)[at];
    for (char16_t unit : text) {
      *bytes++ = static_cast<char>(unit & 0xff);
      *bytes++ = static_cast<char>(unit >> 8);
    }
    return true;
  }

  // Writes the count and then each value. `depth` is the level these values stand at: a message's
  // arguments are at 1, and the entries of a list among them at 2.
  bool Values(const ListValue& values, int depth) {
    if (depth > kMaxValueDepth) return false;
    U32(static_cast<uint32_t>(values.size()));
    for (const Value& value : values) {
      if (!OneValue(value, depth)) return false;
    }
    return true;
  }

  bool Message(const ProcessMessage& message) {
    return String16(message.name) && Values(message.arguments, 1);
  }

  // The name and the region's size of a shared-memory message.
  bool SharedMessage(const Frame& frame) {
    // An attached region gives its own size and must be sealed by now, since the receiver's Adopt
    // refuses any other. Without one, the frame's region_size is written.
    const SharedMemory* shared = frame.message.shared.get();
    if (shared && !shared->sealed()) return false;
    const uint64_t size = shared ? shared->size() : frame.region_size;
    if (size == 0 || size > kMaxSharedMemorySize) return false;
    if (!String16(frame.message.name)) return false;
    U64(size);
    return true;
  }

  // A rough stop in the middle of a payload, so that a huge message is given up early rather than
  // built to its end. The exact limit is applied by EncodeFrame afterwards.
  bool TooLarge() const { return size() > kMaxFramePayload + 64; }

 private:
  // One append per number: frames are built on the hot path of every
  // process message.
  void Little(uint64_t value, int bytes) {
    // Lowest byte first, whatever the machine's own order: 0x01020304 in 4 bytes becomes 04 03 02
    // 01.
    char buffer[8];
    for (int i = 0; i < bytes; ++i) {
      buffer[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    out_->append(buffer, static_cast<size_t>(bytes));
  }

  // Writes a tag byte and then the content the tag calls for. Lists and dictionaries come back
  // here for what they hold, so value_count_ covers the values of all levels in the payload.
  bool OneValue(const Value& value, int depth) {
    if (++value_count_ > kMaxValueCount || TooLarge()) return false;
    U8(static_cast<uint8_t>(value.type));
    switch (value.type) {
      case Value::Type::kNull:
        return true;
      case Value::Type::kBool:
        Bool(value.bool_value);
        return true;
      case Value::Type::kInt:
        I32(value.int_value);
        return true;
      case Value::Type::kDouble:
        F64(value.double_value);
        return true;
      case Value::Type::kString:
        return String16(value.string_value);
      case Value::Type::kList:
        return Values(value.list_value, depth + 1);
      case Value::Type::kDictionary: {
        // An empty dictionary makes no further call that would look at the depth, so it is checked
        // here. Lists are checked in Values, also when empty.
        if (depth + 1 > kMaxValueDepth) return false;
        std::unordered_set<std::u16string> keys;
        U32(static_cast<uint32_t>(value.dictionary_value.size()));
        for (const DictionaryEntry& entry : value.dictionary_value) {
          // A repeated key fails the encoding, as PayloadReader refuses a dictionary that has one.
          if (!keys.insert(entry.key).second) return false;
          if (!String16(entry.key) || !OneValue(entry.value, depth + 1)) {
            return false;
          }
        }
        return true;
      }
    }
    // Reached only by a type that is none of the enumerators.
    return false;
  }

  std::string* out_;
  const size_t start_;
  uint32_t value_count_ = 0;
};

// Reads fields in order from a payload it does not own, so the bytes must outlive it. Each read
// checks the bytes left before it moves offset_, which keeps offset_ at or below size_ and left()
// from wrapping round. After a failed read the caller must stop, as the position may be in the
// middle of a field.
class PayloadReader {
 public:
  PayloadReader(const char* data, size_t size, std::string* error)
      : data_(reinterpret_cast<const unsigned char*>(data)),
        size_(size),
        error_(error) {}

  size_t left() const { return size_ - offset_; }

  bool U8(uint8_t* value) {
    if (!Need(1, "a byte")) return false;
    *value = data_[offset_++];
    return true;
  }
  bool Bool(bool* value) {
    uint8_t byte;
    if (!U8(&byte)) return false;
    // Other bytes are refused rather than taken as true, so that each bool has exactly one
    // encoding.
    if (byte > 1) return Fail("a bool that is neither 0 nor 1");
    *value = byte == 1;
    return true;
  }
  bool U32(uint32_t* value) {
    uint64_t bits;
    if (!Little(4, &bits, "a 32-bit integer")) return false;
    *value = static_cast<uint32_t>(bits);
    return true;
  }
  bool I32(int32_t* value) {
    uint32_t bits;
    if (!U32(&bits)) return false;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  bool I64(int64_t* value) {
    uint64_t bits;
    if (!Little(8, &bits, "a 64-bit integer")) return false;
    *value = static_cast<int64_t>(bits);
    return true;
  }
  bool U64(uint64_t* value) { return Little(8, value, "a 64-bit integer"); }
  bool F64(double* value) {
    uint64_t bits;
    if (!Little(8, &bits, "a double")) return false;
    std::memcpy(value, &bits, sizeof bits);
    return true;
  }
  bool String8(std::string* text) {
    uint32_t length;
    if (!U32(&length)) return false;
    // Compared with what is left rather than by adding to offset_, so that a length near 2^32
    // can't overflow a sum.
    if (length > left()) return Fail("a string longer than its frame");
    text->assign(reinterpret_cast<const char*>(data_ + offset_), length);
    offset_ += length;
    return true;
  }
  bool String16(std::u16string* text) {
    uint32_t units;
    if (!U32(&units)) return false;
    // Dividing what is left avoids doubling a number from the wire. With 5 bytes left, 5 / 2 = 2
    // units are allowed and 3 are refused.
    if (units > left() / 2) return Fail("a string longer than its frame");
    text->resize(units);
    for (uint32_t i = 0; i < units; ++i) {
      (*text)[i] =
          static_cast<char16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
      offset_ += 2;
    }
    return true;
  }

  // The mirror of PayloadWriter::Values, with the same depths. The depth check also bounds the
  // recursion between this method and OneValue, so that deeply nested input can't exhaust the
  // stack.
  bool Values(ListValue* values, int depth) {
    if (depth > kMaxValueDepth) return Fail("values nested too deep");
    uint32_t count;
    if (!Count(&count, kMinValueSize, "list")) return false;
    // Count has already held the number against the bytes left, so a short frame can't ask for a
    // huge allocation here.
    values->resize(count);
    for (Value& value : *values) {
      if (!OneValue(&value, depth)) return false;
    }
    return true;
  }

  bool Message(ProcessMessage* message) {
    return String16(&message->name) && Values(&message->arguments, 1);
  }

  // Only the size: the region comes with the frame's descriptor.
  bool SharedMessage(Frame* frame) {
    if (!String16(&frame->message.name) || !U64(&frame->region_size)) {
      return false;
    }
    // The same range as SharedMemory accepts, checked here so that a bad size fails as a malformed
    // frame before any region is mapped for it.
    if (frame->region_size == 0) return Fail("a shared region of 0 bytes");
    if (frame->region_size > kMaxSharedMemorySize) {
      return Fail("a shared region of " + std::to_string(frame->region_size) +
                  " bytes, more than the limit of " +
                  std::to_string(kMaxSharedMemorySize));
    }
    return true;
  }

  // Reads a count and refuses it when it is over the general limit or when even the smallest
  // entries would not fit in the rest of the payload. For a dictionary with 40 bytes left, 40 / 5
  // = 8 entries pass and 9 fail. Callers resize their containers to the result, so this has to
  // come first.
  bool Count(uint32_t* count, size_t min_entry_size, const char* what) {
    if (!U32(count)) return false;
    if (*count > kMaxValueCount) {
      return Fail(std::string("a ") + what + " of " + std::to_string(*count) +
                  " entries, more than the limit of " +
                  std::to_string(kMaxValueCount));
    }
    if (*count > left() / min_entry_size) {
      return Fail(std::string("a ") + what + " of " + std::to_string(*count) +
                  " entries in " + std::to_string(left()) + " bytes");
    }
    return true;
  }

  // Bytes left over mean that the two sides disagree on the layout, so they fail the frame instead
  // of being skipped.
  bool End() {
    if (left() != 0) {
      return Fail(std::to_string(left()) + " bytes after the payload's end");
    }
    return true;
  }

  // Keeps the first reason, which is the closest to the cause. This needs an empty error string at
  // the start, which DecodePayload sees to. The result is false so that callers can return it
  // directly.
  bool Fail(const std::string& what) {
    if (error_->empty()) *error_ = what;
    return false;
  }

 private:
  bool Need(size_t bytes, const char* what) {
    if (left() < bytes) {
      return Fail(std::string("the payload ends inside ") + what);
    }
    return true;
  }
  bool Little(int bytes, uint64_t* value, const char* what) {
    if (!Need(bytes, what)) return false;
    // Builds the number in 64 bits, so that the shift by up to 56 is in range for 8-byte fields.
    uint64_t result = 0;
    for (int i = 0; i < bytes; ++i) {
      result |= static_cast<uint64_t>(data_[offset_ + i]) << (8 * i);
    }
    offset_ += bytes;
    *value = result;
    return true;
  }

  bool OneValue(Value* value, int depth) {
    // Count limits each list or dictionary by itself; this limits the total over all nesting
    // levels of the frame.
    if (++value_count_ > kMaxValueCount) {
      return Fail("more than " + std::to_string(kMaxValueCount) +
                  " values in one frame");
    }
    uint8_t tag;
    if (!U8(&tag)) return false;
    // The tag may be any byte. One that matches no case leaves the switch and fails below.
    switch (static_cast<Value::Type>(tag)) {
      case Value::Type::kNull:
        value->type = Value::Type::kNull;
        return true;
      case Value::Type::kBool:
        value->type = Value::Type::kBool;
        return Bool(&value->bool_value);
      case Value::Type::kInt:
        value->type = Value::Type::kInt;
        return I32(&value->int_value);
      case Value::Type::kDouble:
        value->type = Value::Type::kDouble;
        return F64(&value->double_value);
      case Value::Type::kString:
        value->type = Value::Type::kString;
        return String16(&value->string_value);
      case Value::Type::kList:
        value->type = Value::Type::kList;
        return Values(&value->list_value, depth + 1);
      case Value::Type::kDictionary: {
        value->type = Value::Type::kDictionary;
        // As in the writer, checked before the entries so that an empty dictionary at too deep a
        // level is refused too.
        if (depth + 1 > kMaxValueDepth) return Fail("values nested too deep");
        uint32_t count;
        if (!Count(&count, kMinDictionaryEntrySize, "dictionary")) {
          return false;
        }
        value->dictionary_value.resize(count);
        std::unordered_set<std::u16string> keys;
        for (DictionaryEntry& entry : value->dictionary_value) {
          if (!String16(&entry.key)) return false;
          // Keys are compared by their exact UTF-16 units, without normalizing.
          if (!keys.insert(entry.key).second) {
            return Fail("a dictionary with a key twice");
          }
          if (!OneValue(&entry.value, depth + 1)) return false;
        }
        return true;
      }
    }
    return Fail("a value of unknown type " + std::to_string(tag));
  }

  const unsigned char* data_;
  size_t size_;
  size_t offset_ = 0;
  uint32_t value_count_ = 0;
  std::string* error_;
};

// Writes the fields of a frame in the order DecodeFields reads them. Only the fields a type uses
// are written; the rest of the Frame is ignored. False means that a field is over a limit or not
// allowed, and part of the payload may then already be in the output.
bool EncodePayload(const Frame& frame, PayloadWriter& w) {
  switch (frame.type) {
    case FrameType::kCreateBrowser:
    case FrameType::kDestroyBrowser:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      return true;
    case FrameType::kCreateFrame:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      w.I64(frame.parent_frame_id);
      return w.String8(frame.name) && w.String8(frame.url);
    case FrameType::kCreateContext:
    case FrameType::kReleaseContext:
    case FrameType::kDetachFrame:
      w.U32(frame.sequence);
      w.I64(frame.frame_id);
      return true;
    case FrameType::kRunScript:
      w.U32(frame.sequence);
      w.I64(frame.frame_id);
      return w.String16(frame.text) && w.String8(frame.url);
    case FrameType::kChangeFocus:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      // frame_id follows even when has_frame is false, so that the fields after it keep their
      // place.
      w.Bool(frame.has_frame);
      w.I64(frame.frame_id);
      w.U8(static_cast<uint8_t>(frame.focus_node));
      // The description is on the wire only for kDescribed; DecodeFields decides by the same node
      // byte whether to read one.
      return frame.focus_node != FocusNode::kDescribed || w.String8(frame.name);
    case FrameType::kDeliverMessage:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      w.Bool(frame.has_frame);
      w.I64(frame.frame_id);
      w.U8(frame.process);
      return w.Message(frame.message);
    case FrameType::kDeliverSharedMessage:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      w.Bool(frame.has_frame);
      w.I64(frame.frame_id);
      w.U8(frame.process);
      return w.SharedMessage(frame);
    case FrameType::kSync:
    case FrameType::kRequestRefused:
    case FrameType::kIdle:
    case FrameType::kAdvanceClock:
    case FrameType::kTimersPending:
    case FrameType::kReportOnSocket:
    case FrameType::kRingWake:
      w.U32(frame.sequence);
      return true;
    case FrameType::kNavigate:
      w.U32(frame.sequence);
      w.I64(frame.frame_id);
      return w.String8(frame.url);
    case FrameType::kFocusElement:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      return w.String16(frame.text);
    // Layout: seq, browser_id, frame_id, name str8, text str16, a uint32 count and that many str16
    // arguments.
    case FrameType::kUserAction:
      w.U32(frame.sequence);
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      if (!w.String8(frame.name) || !w.String16(frame.text)) return false;
      if (frame.strings.size() > kMaxValueCount) return false;
      w.U32(static_cast<uint32_t>(frame.strings.size()));
      for (const std::u16string& argument : frame.strings) {
        if (!w.String16(argument)) return false;
      }
      return true;
    // Layout: seq, status int32, text str16, a uint32 count and that many str16, which are names
    // and values by turns. The count is of strings, not of pairs: two headers are written as 4.
    case FrameType::kResourceResponse:
      w.U32(frame.sequence);
      w.I32(frame.status);
      if (!w.String16(frame.text)) return false;
      // An odd number of strings would leave a name without its value, and the reader refuses it
      // as well.
      if (frame.strings.size() > kMaxValueCount ||
          frame.strings.size() % 2 != 0) {
        return false;
      }
      w.U32(static_cast<uint32_t>(frame.strings.size()));
      for (const std::u16string& text : frame.strings) {
        if (!w.String16(text)) return false;
      }
      return true;
    // Layout: browser_id, frame_id, name str8, url str8, text str16. It carries no sequence
    // number, so one set in the Frame is not sent.
    case FrameType::kResourceRequest:
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      return w.String8(frame.name) && w.String8(frame.url) &&
             w.String16(frame.text);
    case FrameType::kRequestFailed:
      w.U32(frame.sequence);
      return w.String16(frame.text);
    case FrameType::kFrameCreated:
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      w.I64(frame.parent_frame_id);
      return w.String8(frame.name) && w.String8(frame.url);
    case FrameType::kEnd:
      w.U32(frame.sequence);
      w.I32(frame.exit_code);
      return true;
    // Has no sequence number either. Each scheme takes at least kMinSchemeSize bytes, and that
    // constant has to follow if a field is added or dropped here.
    case FrameType::kStartup:
      if (!w.String8(frame.process_type)) return false;
      w.Bool(frame.has_render_process_handler);
      if (frame.schemes.size() > kMaxValueCount) return false;
      w.U32(static_cast<uint32_t>(frame.schemes.size()));
      for (const Frame::Scheme& scheme : frame.schemes) {
        if (!w.String16(scheme.name)) return false;
        w.I32(scheme.options);
        w.Bool(scheme.accepted);
      }
      return true;
    case FrameType::kProcessMessageSent:
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      w.U8(frame.process);
      return w.Message(frame.message);
    case FrameType::kSharedMessageSent:
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      w.U8(frame.process);
      return w.SharedMessage(frame);
    case FrameType::kConsoleMessage:
    case FrameType::kUncaughtException:
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      return w.String16(frame.text);
    case FrameType::kScriptResult:
      w.U32(frame.sequence);
      w.Bool(frame.flag);
      return w.String16(frame.text) && w.String16(frame.exception);
    case FrameType::kMessageHandled:
      w.U32(frame.sequence);
      w.Bool(frame.flag);
      return true;
    case FrameType::kMessageDropped:
      w.I32(frame.browser_id);
      w.I64(frame.frame_id);
      return w.String16(frame.text) && w.Message(frame.message);
  }
  // Reached when frame.type is none of the enumerators; EncodeFrame then fails.
  return false;
}

bool ReadFocusNode(PayloadReader& r, FocusNode* node) {
  uint8_t byte;
  if (!r.U8(&byte)) return false;
  // Takes every number up to kDescribed as a kind, so kDescribed has to stay the highest one, or
  // this bound must move with it.
  if (byte > static_cast<uint8_t>(FocusNode::kDescribed)) {
    return r.Fail("an unknown focus node kind " + std::to_string(byte));
  }
  *node = static_cast<FocusNode>(byte);
  return true;
}

// Lets only the two known process ids through, so that code after decoding need not handle a
// third. The writer does not check the id, so a frame with another one fails on arrival.
bool ReadProcess(PayloadReader& r, uint8_t* process) {
  if (!r.U8(process)) return false;
  if (*process != kProcessBrowser && *process != kProcessRenderer) {
    return r.Fail("an unknown process id " + std::to_string(*process));
  }
  return true;
}

// Fills in the fields that f->type calls for. The && chains run from left to right, so their order
// is the order on the wire, and the first failing read ends the chain with its reason already
// recorded. Fields that a type does not carry keep their default values.
bool DecodeFields(PayloadReader& r, Frame* f) {
  switch (f->type) {
    case FrameType::kCreateBrowser:
    case FrameType::kDestroyBrowser:
      return r.U32(&f->sequence) && r.I32(&f->browser_id);
    case FrameType::kCreateFrame:
      return r.U32(&f->sequence) && r.I32(&f->browser_id) &&
             r.I64(&f->frame_id) && r.I64(&f->parent_frame_id) &&
             r.String8(&f->name) && r.String8(&f->url);
    case FrameType::kCreateContext:
    case FrameType::kReleaseContext:
    case FrameType::kDetachFrame:
      return r.U32(&f->sequence) && r.I64(&f->frame_id);
    case FrameType::kRunScript:
      return r.U32(&f->sequence) && r.I64(&f->frame_id) &&
             r.String16(&f->text) && r.String8(&f->url);
    case FrameType::kChangeFocus:
      return r.U32(&f->sequence) && r.I32(&f->browser_id) &&
             r.Bool(&f->has_frame) && r.I64(&f->frame_id) &&
             ReadFocusNode(r, &f->focus_node) &&
             (f->focus_node != FocusNode::kDescribed || r.String8(&f->name));
    case FrameType::kDeliverMessage:
      return r.U32(&f->sequence) && r.I32(&f->browser_id) &&
             r.Bool(&f->has_frame) && r.I64(&f->frame_id) &&
             ReadProcess(r, &f->process) && r.Message(&f->message);
    case FrameType::kDeliverSharedMessage:
      return r.U32(&f->sequence) && r.I32(&f->browser_id) &&
             r.Bool(&f->has_frame) && r.I64(&f->frame_id) &&
             ReadProcess(r, &f->process) && r.SharedMessage(f);
    case FrameType::kSync:
    case FrameType::kRequestRefused:
    case FrameType::kIdle:
    case FrameType::kAdvanceClock:
    case FrameType::kTimersPending:
    case FrameType::kReportOnSocket:
    case FrameType::kRingWake:
      return r.U32(&f->sequence);
    case FrameType::kNavigate:
      return r.U32(&f->sequence) && r.I64(&f->frame_id) && r.String8(&f->url);
    case FrameType::kFocusElement:
      return r.U32(&f->sequence) && r.I32(&f->browser_id) &&
             r.I64(&f->frame_id) && r.String16(&f->text);
    case FrameType::kUserAction: {
      uint32_t count;
      if (!r.U32(&f->sequence) || !r.I32(&f->browser_id) ||
          !r.I64(&f->frame_id) || !r.String8(&f->name) ||
          !r.String16(&f->text) ||
          !r.Count(&count, sizeof(uint32_t), "argument list")) {
        return false;
      }
      // Each string needs at least its 4-byte length, which is the entry size given to Count
      // above: 20 bytes left allow at most 5 arguments.
      f->strings.resize(count);
      for (std::u16string& argument : f->strings) {
        if (!r.String16(&argument)) return false;
      }
      return true;
    }
    case FrameType::kResourceResponse: {
      uint32_t count;
      if (!r.U32(&f->sequence) || !r.I32(&f->status) ||
          !r.String16(&f->text) ||
          !r.Count(&count, sizeof(uint32_t), "header list")) {
        return false;
      }
      // Checked before the strings are read, so that code that walks the list in steps of two
      // finds a value for each name.
      if (count % 2 != 0) {
        return r.Fail("a header list of " + std::to_string(count) +
                      " strings, not name and value pairs");
      }
      f->strings.resize(count);
      for (std::u16string& text : f->strings) {
        if (!r.String16(&text)) return false;
      }
      return true;
    }
    case FrameType::kResourceRequest:
      return r.I32(&f->browser_id) && r.I64(&f->frame_id) &&
             r.String8(&f->name) && r.String8(&f->url) &&
             r.String16(&f->text);
    case FrameType::kRequestFailed:
      return r.U32(&f->sequence) && r.String16(&f->text);
    case FrameType::kFrameCreated:
      return r.I32(&f->browser_id) && r.I64(&f->frame_id) &&
             r.I64(&f->parent_frame_id) && r.String8(&f->name) &&
             r.String8(&f->url);
    case FrameType::kEnd:
      return r.U32(&f->sequence) && r.I32(&f->exit_code);
    case FrameType::kStartup: {
      uint32_t count;
      if (!r.String8(&f->process_type) ||
          !r.Bool(&f->has_render_process_handler) ||
          !r.Count(&count, kMinSchemeSize, "scheme list")) {
        return false;
      }
      f->schemes.resize(count);
      for (Frame::Scheme& scheme : f->schemes) {
        if (!r.String16(&scheme.name) || !r.I32(&scheme.options) ||
            !r.Bool(&scheme.accepted)) {
          return false;
        }
      }
      return true;
    }
    case FrameType::kProcessMessageSent:
      return r.I32(&f->browser_id) && r.I64(&f->frame_id) &&
             ReadProcess(r, &f->process) && r.Message(&f->message);
    case FrameType::kSharedMessageSent:
      return r.I32(&f->browser_id) && r.I64(&f->frame_id) &&
             ReadProcess(r, &f->process) && r.SharedMessage(f);
    case FrameType::kConsoleMessage:
    case FrameType::kUncaughtException:
      return r.I32(&f->browser_id) && r.I64(&f->frame_id) &&
             r.String16(&f->text);
    case FrameType::kScriptResult:
      return r.U32(&f->sequence) && r.Bool(&f->flag) && r.String16(&f->text) &&
             r.String16(&f->exception);
    case FrameType::kMessageHandled:
      return r.U32(&f->sequence) && r.Bool(&f->flag);
    case FrameType::kMessageDropped:
      return r.I32(&f->browser_id) && r.I64(&f->frame_id) &&
             r.String16(&f->text) && r.Message(&f->message);
  }
  // DecodePayload takes the type from its caller, so a number without a case can come this far.
  return r.Fail("an unknown frame type");
}

// Goes through unsigned char because a plain char may be signed and would then spread its sign bit
// over the higher bytes. The top byte is widened first, as shifting it by 24 could overflow an
// int. The bytes 78 56 34 12 give 0x12345678.
uint32_t ReadLittle32(const char* data) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t ReadLittle16(const char* data) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

// Accepts two ranges of numbers, one from kCreateBrowser to kResourceResponse and one from
// kStartup to kRingWake. A new type numbered past the end of its range is refused by
// FrameDecoder::Next until the bound here is moved.
bool IsKnownFrameType(uint16_t type) {
  return (type >= static_cast<uint16_t>(FrameType::kCreateBrowser) &&
          type <= static_cast<uint16_t>(FrameType::kResourceResponse)) ||
         (type >= static_cast<uint16_t>(FrameType::kStartup) &&
          type <= static_cast<uint16_t>(FrameType::kRingWake));
}

// The names appear in DecodePayload's error messages. A value outside the enumerators gives
// "unknown" rather than null, so the result can be joined to a string as it is.
const char* FrameTypeName(FrameType type) {
  switch (type) {
    case FrameType::kCreateBrowser:
      return "create_browser";
    case FrameType::kDestroyBrowser:
      return "destroy_browser";
    case FrameType::kCreateFrame:
      return "create_frame";
    case FrameType::kCreateContext:
      return "create_context";
    case FrameType::kReleaseContext:
      return "release_context";
    case FrameType::kRunScript:
      return "run_script";
    case FrameType::kChangeFocus:
      return "change_focus";
    case FrameType::kDetachFrame:
      return "detach_frame";
    case FrameType::kDeliverMessage:
      return "deliver_message";
    case FrameType::kSync:
      return "sync";
    case FrameType::kEnd:
      return "end";
    case FrameType::kDeliverSharedMessage:
      return "deliver_shared_message";
    case FrameType::kStartup:
      return "startup";
    case FrameType::kProcessMessageSent:
      return "process_message_sent";
    case FrameType::kConsoleMessage:
      return "console_message";
    case FrameType::kUncaughtException:
      return "uncaught_exception";
    case FrameType::kScriptResult:
      return "script_result";
    case FrameType::kRequestRefused:
      return "request_refused";
    case FrameType::kMessageHandled:
      return "message_handled";
    case FrameType::kIdle:
      return "idle";
    case FrameType::kSharedMessageSent:
      return "shared_message_sent";
    case FrameType::kNavigate:
      return "navigate";
    case FrameType::kFocusElement:
      return "focus_element";
    case FrameType::kAdvanceClock:
      return "advance_clock";
    case FrameType::kUserAction:
      return "user_action";
    case FrameType::kResourceResponse:
      return "resource_response";
    case FrameType::kResourceRequest:
      return "resource_request";
    case FrameType::kFrameCreated:
      return "frame_created";
    case FrameType::kTimersPending:
      return "timers_pending";
    case FrameType::kRequestFailed:
      return "request_failed";
    case FrameType::kMessageDropped:
      return "message_dropped";
    case FrameType::kReportOnSocket:
      return "report_on_socket";
    case FrameType::kRingWake:
      return "ring_wake";
  }
  return "unknown";
}

// Keeps the name and the first kDroppedMessageEntries arguments, and of those only bools and
// numbers. Anything else becomes null instead of being left out, so that each argument stays at
// its position: (7, "abc", true) becomes (7, null, true) where the limit allows three. This keeps
// text and nested content from making the report large.
ProcessMessage DroppedMessageHead(const ProcessMessage& message) {
  ProcessMessage head;
  head.name = message.name;
  for (const Value& value : message.arguments) {
    if (head.arguments.size() == kDroppedMessageEntries) break;
    const bool scalar = value.type == Value::Type::kBool ||
                        value.type == Value::Type::kInt ||
                        value.type == Value::Type::kDouble;
    head.arguments.push_back(scalar ? value : Value::Null());
  }
  return head;
}

Value Value::Null() { return Value(); }
Value Value::Bool(bool value) {
  Value v;
  v.type = Type::kBool;
  v.bool_value = value;
  return v;
}
Value Value::Int(int32_t value) {
  Value v;
  v.type = Type::kInt;
  v.int_value = value;
  return v;
}
Value Value::Double(double value) {
  Value v;
  v.type = Type::kDouble;
  v.double_value = value;
  return v;
}
// Takes the text by value and moves it on, so a caller that gives up its string pays for no copy.
// List and Dictionary do the same.
Value Value::String(std::u16string value) {
  Value v;
  v.type = Type::kString;
  v.string_value = std::move(value);
  return v;
}
Value Value::List(ListValue value) {
  Value v;
  v.type = Type::kList;
  v.list_value = std::move(value);
  return v;
}
Value Value::Dictionary(DictionaryValue value) {
  Value v;
  v.type = Type::kDictionary;
  v.dictionary_value = std::move(value);
  return v;
}

// Compares the type and then only the member that belongs to it, so leftovers in the other members
// don't matter. Lists and dictionaries come back here for the values they hold. An int 1 and a
// double 1.0 are different values.
bool operator==(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Value::Type::kNull:
      return true;
    case Value::Type::kBool:
      return a.bool_value == b.bool_value;
    case Value::Type::kInt:
      return a.int_value == b.int_value;
    case Value::Type::kDouble:
      // Compares bits, not numbers: a NaN equals one with the same bits, and 0.0 differs from
      // -0.0. That suits values that are sent as their bits.
      return std::memcmp(&a.double_value, &b.double_value,
                         sizeof a.double_value) == 0;
    case Value::Type::kString:
      return a.string_value == b.string_value;
    case Value::Type::kList:
      return a.list_value == b.list_value;
    case Value::Type::kDictionary:
      return a.dictionary_value == b.dictionary_value;
  }
  return false;
}

bool operator==(const DictionaryEntry& a, const DictionaryEntry& b) {
  return a.key == b.key && a.value == b.value;
}

// Appends one whole frame to `out`, or leaves it at its former length and returns false. Frames
// can therefore be gathered in one string, and one that fails does not harm those before it.
bool EncodeFrame(const Frame& frame, std::string* out) {
  // The payload goes straight after room for the header, which is filled
  // in once the payload's length is known.
  const size_t header_at = out->size();
  out->append(kFrameHeaderSize, '\0');
  PayloadWriter writer(out);
  // PayloadWriter's own checks cover single fields and values; the sum of them all is held against
  // the limit here.
  if (!EncodePayload(frame, writer) || writer.size() > kMaxFramePayload) {
    out->resize(header_at);
    return false;
  }
  // Taken only now, because appending the payload can have moved the string's buffer.
  char* header = &(*out)[header_at];
  const uint32_t length = static_cast<uint32_t>(writer.size());
  const uint16_t type = static_cast<uint16_t>(frame.type);
  // The header is the payload's length in bytes 0 to 3, the wire version in 4 and 5 and the type
  // in 6 and 7, low bytes first. The length leaves the header out: a frame that holds only a
  // sequence number says 4.
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(length >> (8 * i));
  for (int i = 0; i < 2; ++i) {
    header[4 + i] = static_cast<char>(kWireVersion >> (8 * i));
    header[6 + i] = static_cast<char>(type >> (8 * i));
  }
  return true;
}

MessageReportWriter::MessageReportWriter(std::string* out, int32_t browser_id,
                                         int64_t frame_id, uint8_t process,
                                         const char16_t* name,
                                         size_t name_length,
                                         size_t argument_count)
    : out_(out), frame_at_(out->size()) {
  // What EncodePayload writes of a kProcessMessageSent frame, after room
  // for the header, which Finish fills in.
  std::memset(stage_, 0, kFrameHeaderSize);
  // Staging starts after the blank header, so the header's space reaches `out` with the first
  // flush. From here to Finish nothing else may be appended to `out`, as it would land inside this
  // frame.
  staged_ = kFrameHeaderSize;
  Little(static_cast<uint32_t>(browser_id), 4);
  Little(static_cast<uint64_t>(frame_id), 8);
  Byte(process);
  // From here on ok_ records whether all has gone well, and once false it stays so until Finish
  // drops the frame. The caller has to follow with as many values as it announced, since the
  // reader goes by this count.
  ok_ = Text(name, name_length) && argument_count <= UINT32_MAX;
  Little(argument_count, 4);
}

// The tag numbers given to NextValue and Nest must be those of Value::Type, because the receiver
// casts the byte back to that enum.
bool MessageReportWriter::Null() { return NextValue(1); }

bool MessageReportWriter::Bool(bool value) {
  if (!NextValue(2)) return false;
  Byte(value ? 1 : 0);
  return true;
}

bool MessageReportWriter::Int(int32_t value) {
  if (!NextValue(3)) return false;
  Little(static_cast<uint32_t>(value), 4);
  return true;
}

bool MessageReportWriter::Double(double value) {
  // The tag goes out first and the bits after it, the same order as in PayloadWriter::OneValue.
  if (!NextValue(4)) return false;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Little(bits, 8);
  return true;
}

bool MessageReportWriter::String(const char16_t* text, size_t length) {
  // The result of Text is stored in ok_, so that a text that is too long spoils the frame even if
  // the caller ignores the return value.
  return NextValue(5) && (ok_ = Text(text, length));
}

// Starts a list of `count` values, which the caller writes next and closes with End.
bool MessageReportWriter::BeginList(size_t count) { return Nest(8, count); }

bool MessageReportWriter::BeginDictionary(size_t count) {
  return Nest(7, count);
}

// Writes a dictionary key, which has no tag and does not count as a value. The value that belongs
// to it must follow directly.
bool MessageReportWriter::Key(const char16_t* text, size_t length) {
  return ok_ && (ok_ = Text(text, length));
}

// Writes nothing: the reader knows from the count where a list or dictionary ends. Only the depth
// goes back, so each BeginList or BeginDictionary needs its End, also one that returned false.
void MessageReportWriter::End() { --depth_; }

// Completes the frame, or takes all of it out of `out` again if a call failed or the payload is
// over the limit. A caller may therefore ignore the results of the single calls and look only at
// this one.
bool MessageReportWriter::Finish() {
  // Must come before the header is filled in: the blank header may still be in the stage, and
  // appending can move the string's buffer.
  Flush();
  const size_t payload = PayloadSize();
  if (!ok_ || payload > kMaxFramePayload) {
    out_->resize(frame_at_);
    return false;
  }
  char* header = &(*out_)[frame_at_];
  const uint32_t length = static_cast<uint32_t>(payload);
  const uint16_t type = static_cast<uint16_t>(FrameType::kProcessMessageSent);
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(length >> (8 * i));
  for (int i = 0; i < 2; ++i) {
    header[4 + i] = static_cast<char>(kWireVersion >> (8 * i));
    header[6 + i] = static_cast<char>(type >> (8 * i));
  }
  return true;
}

// As PayloadWriter::OneValue counts and checks each value.
bool MessageReportWriter::NextValue(uint8_t tag) {
  // After a failure nothing more is written for further values, which keeps the work for a frame
  // that will be dropped small.
  if (!ok_) return false;
  if (++value_count_ > kMaxValueCount ||
      PayloadSize() > kMaxFramePayload + 64) {
    return ok_ = false;
  }
  Byte(tag);
  return true;
}

bool MessageReportWriter::Nest(uint8_t tag, size_t count) {
  // Entered whether or not it fits, so that End keeps the depth right.
  ++depth_;
  if (!NextValue(tag)) return false;
  // Checked after the tag is written, which does no harm as Finish drops the whole frame once ok_
  // is false.
  if (depth_ > kMaxValueDepth || count > UINT32_MAX) return ok_ = false;
  Little(count, 4);
  return true;
}

// Writes a length in units and then the text, through the stage if it fits and straight into `out`
// if not. The caller has to store a false result in ok_; this method does not do so itself.
bool MessageReportWriter::Text(const char16_t* text, size_t length) {
  if (length > kMaxFramePayload / 2) return false;
  Little(length, 4);
  char* bytes;
  // The length just written has already moved staged_, so this measures the room that is really
  // left. Each unit needs two bytes: 10 units fit only if 20 bytes are free.
  if (staged_ + 2 * length <= kStageSize) {
    bytes = stage_ + staged_;
    staged_ += 2 * length;
  } else {
    // What is staged comes earlier in the frame, so it has to reach `out` before the text does.
    Flush();
    const size_t at = out_->size();
    out_->resize(at + 2 * length);
    bytes = &(*out_)[at];
  }
  for (size_t i = 0; i < length; ++i) {
    *bytes++ = static_cast<char>(text[i] & 0xff);
    *bytes++ = static_cast<char>(text[i] >> 8);
  }
  return true;
}

// Moves the staged bytes to `out` and empties the stage. With nothing staged it changes nothing,
// so it can be called at any time.
void MessageReportWriter::Flush() {
  out_->append(stage_, staged_);
  staged_ = 0;
}

// Decodes a payload whose header has already been taken off. The frame is reset first, so that
// nothing of an earlier one shows through, and the error is cleared because Fail keeps what it
// finds there. On failure the frame may be partly filled and must not be used.
bool DecodePayload(FrameType type, const char* data, size_t size, Frame* frame,
                   std::string* error) {
  *frame = Frame();
  frame->type = type;
  error->clear();
  PayloadReader reader(data, size, error);
  if (DecodeFields(reader, frame) && reader.End()) return true;
  *error =
      std::string("malformed ") + FrameTypeName(type) + " frame: " + *error;
  return false;
}

void FrameDecoder::Append(const char* data, size_t size) {
  // Drop the frames already decoded once they are half of what is held, so
  // that many small frames in one read cost no more than one copy each.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

// Gives one frame per call, so the caller repeats it after each Append until the answer is
// kNeedMore. With kNeedMore neither the position nor the frame has changed.
FrameDecoder::Status FrameDecoder::Next(Frame* frame, std::string* error) {
  // An error is final: once a frame is found bad, the decoder does not look for a place to go on,
  // and each later call reports the same error.
  if (!error_.empty()) {
    *error = error_;
    return Status::kError;
  }
  const size_t held = buffer_.size() - start_;
  const char* head = buffer_.data() + start_;
  if (held < kFrameHeaderSize) return Status::kNeedMore;
  const uint32_t length = ReadLittle32(head);
  const uint16_t version = ReadLittle16(head + 4);
  const uint16_t type = ReadLittle16(head + 6);
  // Version, type and length are checked as soon as the header is there, without waiting for the
  // payload. A nonsense length thus fails at once instead of making the decoder gather bytes for a
  // frame that would not come.
  if (version != kWireVersion) {
    error_ = "frame of wire version " + std::to_string(version) +
             ", expected " + std::to_string(kWireVersion);
  } else if (!IsKnownFrameType(type)) {
    error_ = "frame of unknown type " + std::to_string(type);
  } else if (length > kMaxFramePayload) {
    error_ = "frame of " + std::to_string(length) +
             " bytes, more than the limit of " +
             std::to_string(kMaxFramePayload);
  }
  if (!error_.empty()) {
    *error = error_;
    return Status::kError;
  }
  // The check for a whole header above keeps this subtraction from wrapping round. With 20 bytes
  // held, an 8-byte header and a length of 16, only 12 payload bytes are there, so more are
  // needed.
  if (held - kFrameHeaderSize < length) return Status::kNeedMore;
  if (!DecodePayload(static_cast<FrameType>(type), head + kFrameHeaderSize,
                     length, frame, &error_)) {
    *error = error_;
    return Status::kError;
  }
  // Moves on only after a complete success. The bytes stay in the buffer until Append drops them.
  start_ += kFrameHeaderSize + length;
  // Unlike start_, this is not set back when Append drops decoded bytes, so it goes on counting
  // the bytes of all frames decoded so far.
  position_ += kFrameHeaderSize + length;
  return Status::kFrame;
}

}  // namespace wire
}  // namespace cef_standin
