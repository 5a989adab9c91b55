// What the simulated browser process is told to do with a sub-process and
// what it records of it: how to start it, the events it reports, how it
// ended, and the answers to its pages' fetches. Plain data, for the browser
// half (sub_process_host.h) and the tools that print its runs.
#ifndef CEF_STANDIN_RUNTIME_BROWSER_HOST_EVENT_H_
#define CEF_STANDIN_RUNTIME_BROWSER_HOST_EVENT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/wire_format.h"

namespace cef_standin {
namespace browser {

// What answers a page's request that only the host can answer.
struct FetchAnswer {
  int status = 200;
  // Name and value pairs (UTF-8), in the order given.
  std::vector<std::pair<std::string, std::string>> headers;
  std::u16string body;
};

struct LaunchOptions {
  std::string executable;
  // The value of the "--type" switch; none: the switch is left out.
  std::optional<std::string> process_type = std::string("renderer");
  // Further arguments after the type switch and the channel.
  std::vector<std::string> extra_arguments;
  // NAME=VALUE entries added to (or replacing in) the inherited environment.
  std::vector<std::string> environment;
  // Where the sub-process's stderr goes; empty: this process's stderr. Its
  // stdout goes the same way, never into this process's stdout.
  std::string stderr_path;
  // When set (and stderr_path is empty), the sub-process's stderr comes
  // through a pipe and is handed over line by line (without the newline;
  // lines longer than kMaxStderrLine are cut in pieces) while the host
  // waits for the sub-process.
  std::function<void(const std::string& line)> stderr_line;
  // When set, called with each message the client sends the sub-process
  // through a frame (a reply of CEF's message router), as it is sent.
  std::function<void(int browser_id, int64_t frame_id,
                     const wire::ProcessMessage& message)>
      answer_sent;
  // Whether the sub-process gets a report ring (wire/report_ring.h) to
  // write its reports into; without one they come over the socket.
  bool report_ring = true;
  // How long start-up, one wait until idle, or the end may take before the
  // sub-process counts as hung and is killed. Time the host spends on its
  // own (its client's work, a router matching its rules) is not counted.
  int timeout_ms = 60000;
  // When set, asked before each wait: a non-empty answer stops the run (the
  // sub-process is killed), with that answer as the error. `stop_fd`, when
  // not -1, becomes readable once it would answer, to wake a waiting host.
  std::function<std::string()> stop_requested;
  int stop_fd = -1;
};

// What the host received from the sub-process, in arrival order.
struct HostEvent {
  enum class Kind {
    kProcessMessage,
    kConsoleMessage,
    kUncaughtException,
    kFrameCreated,  // the renderer made a frame for a page's <iframe>
    kFetch,         // a page fetched what only the host answers
  };
  Kind kind = Kind::kProcessMessage;
  int browser_id = 0;
  int64_t frame_id = 0;
  // kProcessMessage; a shared-memory message has its region in
  // message.shared (mapped read-only) and no arguments.
  wire::ProcessMessage message;
  // Console text, or the exception's message; for a message that the
  // renderer could not send (too large for the channel), why it was
  // dropped, as a kUncaughtException.
  std::u16string text;
  int64_t parent_frame_id = 0;  // kFrameCreated
  std::string name;  // kFrameCreated: the iframe's name; kFetch: the method
  std::string url;   // kFrameCreated, kFetch
  // kFetch: the request's body in text, and the answer's status; 0 when
  // nothing answered (the page saw a network error).
  int fetch_status = 0;
  // kFrameCreated: the name the run gives the frame ("main/iframe1"); set
  // by RunScenario.
  std::string frame_label;
};

// How the sub-process ended, as its parent sees it.
struct ExitStatus {
  bool exited = false;  // false: ended by a signal (or never waited for)
  int code = 0;         // the exit code; 128 + the signal number otherwise
  int signal = 0;
};

}  // namespace browser
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_BROWSER_HOST_EVENT_H_
