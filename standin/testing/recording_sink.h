// Test support: a BrowserProcessSink that records everything that leaves the
// simulated renderer process, with each process message's arguments copied
// into typed entries that tests compare directly.
//
//   cef_standin::RecordingSink sink;
//   cef_standin::RendererProcess process(app, &sink);
//   ...
//   EXPECT_EQ(sink.messages()[0].args,
//             (cef_standin::Entries{Entry::String(u"p"), Entry::Int(3)}));
#ifndef STANDIN_TESTING_RECORDING_SINK_H_
#define STANDIN_TESTING_RECORDING_SINK_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "runtime/renderer/renderer_process.h"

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

class RecordingSink : public BrowserProcessSink {
 public:
  RecordingSink() = default;
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  // BrowserProcessSink:
  void OnProcessMessageSent(int browser_id, int64_t frame_id,
                            CefProcessId target,
                            CefRefPtr<CefProcessMessage> message) override;
  void OnConsoleMessage(int browser_id, int64_t frame_id,
                        const std::u16string& text) override;
  void OnUncaughtException(int browser_id, int64_t frame_id,
                           const std::u16string& message) override;

  // In the order received.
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

#endif  // STANDIN_TESTING_RECORDING_SINK_H_
