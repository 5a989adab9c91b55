// How pellucid-host prints what the host received: one JSON object per line
// (process messages, console lines, script errors, and the exit code last),
// or the same as a table for people. Both are written line by line as the
// events arrive; both are safe for a terminal (see TerminalSafe).
#ifndef STANDIN_HOST_HOST_OUTPUT_H_
#define STANDIN_HOST_HOST_OUTPUT_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/browser/host_event.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace host {

using browser::HostEvent;

// The name shown for a frame: the scenario's name, or "#ID" for a frame id
// that it did not name.
using FrameNames = std::map<std::pair<int, int64_t>, std::string>;

// {"int":N}, {"bool":B}, {"double":X}, {"string":"..."}, {"null":null},
// {"list":[...]} or {"dict":{...}}. Doubles as the JSON library lays them
// out ("3.0", "1e+100", "-0.0"); NaN and the infinities as the strings
// "NaN", "Infinity" and "-Infinity".
std::string ValueJson(const wire::Value& value);

// One line (without the newline) for an event. A shared-memory message has
// "shared":{"bytes":N,"base64":"..."} (its region, all of it, in standard
// base64 with padding) where other messages have "args".
std::string EventJson(const HostEvent& event, const FrameNames& names);
std::string ExitJson(int exit_code);

// The name shown for a frame (see FrameNames).
std::string FrameName(const FrameNames& names, int browser_id,
                      int64_t frame_id);
// A process message's arguments as the table shows them: comma-separated
// entries, or a shared-memory message's size and first bytes.
std::string PrettyArguments(const HostEvent& event);

// A fetch as the table and the chart show it: its method, URL and body,
// then its answer's status ("GET \"https://a.test/x\" -> 200").
std::string FetchSummary(const HostEvent& event);

// The table for people, a row at a time. Its columns have fixed widths, so
// that no row waits for the ones after it: the browser id, the frame (as
// wide as the longest name of `names`, at least 5), the message (33, the
// longest of Pellucid's message names) and its arguments; for a
// shared-memory message, its size and its first 32 bytes in hex. A longer
// entry moves the rest of its row only.
class PrettyRows {
 public:
  explicit PrettyRows(const FrameNames& names);
  std::string Header() const;
  std::string Row(const HostEvent& event) const;
  // A frame that the page made; the columns keep their widths.
  void AddName(int browser_id, int64_t frame_id, const std::string& name);
  static std::string Footer(int exit_code);

 private:
  FrameNames names_;
  std::vector<size_t> widths_ = {7, 5, 33};
};

// The whole run as a table: the header, one row per event, the exit code.
std::string PrettyTable(const std::vector<HostEvent>& events,
                        const FrameNames& names, int exit_code);

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_HOST_OUTPUT_H_
