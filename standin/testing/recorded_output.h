// Test support: what leaves a renderer, recorded as typed values that tests
// compare directly: each process message with where it went and its
// arguments copied into typed entries, each console line, each uncaught
// exception. Built on CEF's public API only, so that tests on either side of
// CEF's C API share it.
//
//   EXPECT_EQ(output.messages()[0].args,
//             (cef_standin::Entries{Entry::String(u"p"), Entry::Int(3)}));
#ifndef STANDIN_TESTING_RECORDED_OUTPUT_H_
#define STANDIN_TESTING_RECORDED_OUTPUT_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cef_standin {

// One entry of a list or dictionary value, by type.
struct Entry {
  CefValueType type = VTYPE_INVALID;
  bool bool_value = false;
  int int_value = 0;
  double double_value = 0;
  std::u16string string_value;
  std::vector<Entry> list_value;
  std::map<std::u16string, Entry> dictionary_value;

  static Entry Null();
  static Entry Bool(bool value);
  static Entry Int(int value);
  static Entry Double(double value);
  static Entry String(std::u16string value);
  static Entry List(std::vector<Entry> value);

  // Equal types and values; doubles compare by bits (NaN equals NaN, -0 does
  // not equal 0).
  bool operator==(const Entry& other) const;
  bool operator!=(const Entry& other) const { return !(*this == other); }
};
using Entries = std::vector<Entry>;

// Prints like pellucid-host: {"int":3}, {"double":-0.0}, {"string":"\ud800"}.
std::ostream& operator<<(std::ostream& out, const Entry& entry);

// The entries of `list`, in order; empty for null.
Entries EntriesOf(CefRefPtr<CefListValue> list);

struct SentMessage {
  int browser_id = 0;
  int64_t frame_id = 0;
  CefProcessId target = PID_BROWSER;
  std::string name;  // UTF-8
  Entries args;
};
std::ostream& operator<<(std::ostream& out, const SentMessage& message);

struct ConsoleLine {
  int browser_id = 0;
  int64_t frame_id = 0;
  std::u16string text;
};

struct UncaughtException {
  int browser_id = 0;
  int64_t frame_id = 0;
  std::u16string message;
};

// Everything recorded, in the order received. Not thread-safe: record on
// the renderer thread.
class RecordedOutput {
 public:
  RecordedOutput() = default;
  RecordedOutput(const RecordedOutput&) = delete;
  RecordedOutput& operator=(const RecordedOutput&) = delete;

  // The message's name and arguments are copied at once: a sent message is
  // read-only, and may be gone later.
  void AddMessage(int browser_id, int64_t frame_id, CefProcessId target,
                  CefRefPtr<CefProcessMessage> message);
  void AddConsoleLine(int browser_id, int64_t frame_id,
                      const std::u16string& text);
  void AddException(int browser_id, int64_t frame_id,
                    const std::u16string& message);

  const std::vector<SentMessage>& messages() const { return messages_; }
  const std::vector<ConsoleLine>& console() const { return console_; }
  const std::vector<UncaughtException>& exceptions() const {
    return exceptions_;
  }
  // The messages named `name`, in order.
  std::vector<SentMessage> MessagesNamed(const std::string& name) const;
  void Clear();

 private:
  std::vector<SentMessage> messages_;
  std::vector<ConsoleLine> console_;
  std::vector<UncaughtException> exceptions_;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_RECORDED_OUTPUT_H_
