// The simulated browser process's end of one sub-process: starts the
// executable as CEF would (with "--type=KIND" and the channel), speaks the
// channel, and records everything the sub-process reports, in the order it
// arrived. It is the browser process's libcef for its client: the renderer's
// process messages go to the client's CefClient::OnProcessMessageReceived
// with this side's CefBrowser and CefFrame (browser_objects.h), what the
// client sends through those frames goes to the renderer, and the client's
// tasks on TID_UI (CEF's message router answers from them) run while the
// host waits, as libcef's message loop runs them. As CEF does, it asks the
// client for its CefRequestHandler before a navigation that the browser
// process starts (OnBeforeBrowse, which may cancel it) and when the
// renderer ends unexpectedly (OnRenderProcessTerminated, for each browser
// still open), and for its CefLifeSpanHandler when a browser closes
// (OnBeforeClose: on DestroyBrowser, and for the browsers still open when
// the object goes). All on TID_UI, this thread.
//
// One object per sub-process, used from one thread. Requests are queued and
// written while the object waits for reports, so a sub-process that writes a
// lot never blocks against a host that writes a lot. Reports come through
// the report ring that the host hands the sub-process (report_ring.h), in
// their order with the few that come over the socket; everything the
// sub-process put in the ring is read, also after it was killed.
#ifndef CEF_STANDIN_RUNTIME_BROWSER_SUB_PROCESS_HOST_H_
#define CEF_STANDIN_RUNTIME_BROWSER_SUB_PROCESS_HOST_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_client.h"
#include "runtime/browser/browser_objects.h"
#include "runtime/browser/host_event.h"
#include "wire/frame_stream.h"
#include "wire/report_ring.h"
#include "wire/wire_format.h"

namespace cef_standin {

class TaskQueue;

namespace browser {

class SubProcessHost {
 public:
  // The most events one run keeps; a page that prints without end fails
  // the run rather than the host's memory.
  static constexpr size_t kMaxEvents = 4000000;
  static constexpr size_t kMaxStderrLine = 16384;
  // The most timers one wait until idle lets run (each after the renderer
  // moved its virtual clock on to it); a page whose timers never stop (a
  // setInterval never cleared) ends the wait there, its timers still set.
  static constexpr int kMaxTimerRunsPerWait = 10000;
  // How long a host that sleeps for a batch of reports sleeps at most.
  static constexpr int64_t kBatchSleepMs = 1;

  SubProcessHost();
  ~SubProcessHost();  // kills a sub-process that is still running
  SubProcessHost(const SubProcessHost&) = delete;
  SubProcessHost& operator=(const SubProcessHost&) = delete;

  // Starts the sub-process and waits for its start-up report. False when it
  // could not be started or ended (or broke the channel) before reporting;
  // `error()` says why, and `Finish()` still gives the exit status.
  bool Launch(const LaunchOptions& options);
  pid_t pid() const { return pid_; }
  // The start-up report (valid after a successful Launch).
  const wire::Frame& startup() const { return startup_; }

  // The browser `browser_id` as the client sees it, or null when it was
  // never created or has closed.
  CefRefPtr<CefBrowser> GetBrowser(int browser_id);
  // What answers the pages' requests that only the host can (a fetch() of
  // another origin): the answer, or nothing for a network error. Runs on
  // the host's time, as the client's work does. Unset, nothing answers.
  using ResourceHandler = std::function<std::optional<FetchAnswer>(
      int browser_id, int64_t frame_id, const std::string& method,
      const std::string& url, const std::u16string& body)>;
  void set_resource_handler(ResourceHandler handler) {
    resource_handler_ = std::move(handler);
  }

  // The browser process's client: every process message the renderer sends
  // is handed to its OnProcessMessageReceived (on the host's time), before
  // the message is recorded as an event. A client of the simulator may name
  // the messages it reads (`message_names`; empty: all, as CEF hands a
  // client all): the others are only recorded, so that a page's traffic
  // costs the host no conversion it does not need.
  void set_client(CefRefPtr<CefClient> client,
                  std::vector<std::u16string> message_names = {}) {
    client_ = std::move(client);
    client_message_names_ = std::move(message_names);
  }
  // Called (on the host's time) with each message that the renderer could
  // not send, before its event: the frame it was for, its head
  // (wire::DroppedMessageHead) and why it was dropped.
  using DroppedMessageHandler = std::function<void(
      CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
      const wire::ProcessMessage& head, const std::u16string& why)>;
  void set_dropped_message_handler(DroppedMessageHandler handler) {
    dropped_message_handler_ = std::move(handler);
  }

  // Called with each event as it arrives, after it is recorded.
  void set_event_listener(std::function<void(const HostEvent&)> listener) {
    event_listener_ = std::move(listener);
  }
  // Called with each RunScript result as it arrives.
  void set_script_result_listener(
      std::function<void(const wire::Frame&)> listener) {
    script_result_listener_ = std::move(listener);
  }

  // Requests. Each is queued at once and returns its sequence number; the
  // sub-process works through them in order. Frame ids are the caller's.
  uint32_t CreateBrowser(int browser_id);
  // The browser closes for the client at once: OnBeforeClose, after which
  // it is invalid and the client is handed nothing more of it (what its
  // frames still send is recorded only).
  uint32_t DestroyBrowser(int browser_id);
  uint32_t CreateFrame(int browser_id, int64_t frame_id,
                       int64_t parent_frame_id, const std::string& name,
                       const std::string& url);
  uint32_t CreateContext(int64_t frame_id);
  uint32_t ReleaseContext(int64_t frame_id);
  uint32_t RunScript(int64_t frame_id, const std::u16string& code,
                     const std::string& script_url);
  // `description` describes the node when `node` is kDescribed.
  uint32_t ChangeFocus(int browser_id, std::optional<int64_t> frame_id,
                       wire::FocusNode node,
                       const std::string& description = std::string());
  uint32_t DetachFrame(int64_t frame_id);
  // A process message from the browser process through the frame:
  // OnProcessMessageReceived in the renderer; refused, as every request
  // that names one, when the browser or the frame does not exist, and when
  // there is no frame (CEF delivers every message through one). A message
  // with a region (message.shared, sealed) goes as a shared-memory message, its region's
  // descriptor beside it, and arrives with GetSharedMemoryRegion() and no
  // argument list; its arguments are not sent. ToChannelMessage
  // (runtime/core/message_conversion.h) makes `message` from a
  // CefProcessMessage of either kind.
  // Loads `url` into the frame, as a navigation (the renderer reads it).
  // The client's OnBeforeBrowse hears of it first, with a NavigationRequest
  // for `url` (browser_objects.h); when it returns true the navigation is
  // cancelled and nothing is sent (navigation_cancelled).
  uint32_t Navigate(int64_t frame_id, const std::string& url);
  // Whether the client cancelled the Navigate request `sequence`.
  bool navigation_cancelled(uint32_t sequence) const {
    return cancelled_navigations_.count(sequence) != 0;
  }
  // Focuses the first element of the frame's document that `selector`
  // matches.
  uint32_t FocusElement(int browser_id, int64_t frame_id,
                        const std::u16string& selector);
  // A user's action on the first element of the frame's document that
  // `selector` matches: `action` is "click", "fill", "type", "press",
  // "check", "uncheck" or "select", with its arguments.
  uint32_t UserAction(int browser_id, int64_t frame_id,
                      const std::string& action,
                      const std::u16string& selector,
                      std::vector<std::u16string> arguments);
  uint32_t SendProcessMessage(int browser_id, std::optional<int64_t> frame_id,
                              wire::ProcessMessage message);

  // Waits until the sub-process has done every request so far, the client
  // has nothing left to send (its tasks ran and sent nothing) and no timer
  // is set (the renderer's virtual
  // clock is moved on to each timer in turn, kMaxTimerRunsPerWait at most):
  // the renderer is idle. False when the sub-process broke the channel,
  // ended or hung first (see `error()`).
  bool WaitUntilIdle();
  // The last WaitUntilIdle stopped at kMaxTimerRunsPerWait timers.
  bool timers_capped() const { return timers_capped_; }
  // Waits until `count` events have arrived in all, running the client's
  // tasks (its answers) as they come, as a browser process does: no sync
  // round trip in between. False on a failure or the timeout, as WaitUntilIdle.
  bool WaitForEvents(size_t count);

  // Asks the sub-process to end with `exit_code` (after it is idle), waits
  // for it to end and returns how it ended. After a failure it only waits
  // (killing a hung sub-process). A sub-process that ended before it was
  // asked to, or by a signal, ended unexpectedly: the client hears
  // OnRenderProcessTerminated for each browser still open, once it has
  // been waited for (here or in Finish).
  ExitStatus End(int exit_code);
  // Closes the channel without asking the sub-process to end, and waits
  // for it: one that still waits for requests ends by itself on the early
  // close. It is killed when `kill` is set or when it has not ended within
  // the timeout.
  ExitStatus Finish(bool kill);

  // The sub-process ended or broke the channel before it was asked to end,
  // sent a malformed frame or stopped answering.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // The failure was a wait that ran past the timeout.
  bool hung() const { return hung_; }

  const std::vector<HostEvent>& events() const { return events_; }
  // The result of a RunScript request, once it has arrived.
  const wire::Frame* script_result(uint32_t sequence) const;
  // Whether the request was refused (an unknown browser, frame or context),
  // as far as the reports so far tell.
  bool refused(uint32_t sequence) const;
  // Why the request was refused, when the sub-process said; else empty.
  std::string refusal_reason(uint32_t sequence) const;
  // Whether the sub-process's handler took a SendProcessMessage request's
  // message; none until its report arrived, and none for a refused one.
  std::optional<bool> message_handled(uint32_t sequence) const;

  // Problems that did not stop the run (a message of the client's that the
  // channel could not carry), in the order they happened.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // What went over the channel.
  struct Traffic {
    uint64_t bytes_out = 0;
    uint64_t writes = 0;  // send calls that wrote something
    uint64_t frames_out = 0;
    uint64_t frames_in = 0;
  };
  const Traffic& traffic() const { return traffic_; }

  // Writes `bytes` to the channel as they are (no framing) and waits until
  // they are written. For tests of a sub-process fed a broken stream.
  bool WriteRawForTesting(const std::string& bytes);

  // The bytes the sub-process has put in the report ring that the host has
  // not read yet (0 without a ring). For tests that let the ring fill.
  size_t UnreadRingBytesForTesting();

 private:
  uint32_t Queue(wire::Frame frame);
  // What the client sends to the renderer, through a frame.
  void SendClientMessage(int browser_id, int64_t frame_id,
                         CefRefPtr<CefProcessMessage> message);
  // Runs the client's tasks on TID_UI, on the host's clock.
  bool RunClientTasks();
  // Hands a message of the renderer to the client.
  void DeliverToClient(const wire::Frame& frame);
  // Whether the client still has the browser: created and not closed.
  bool BrowserOpen(int browser_id) const;
  // OnBeforeClose, then the browser turns invalid for the client.
  void CloseBrowser(int browser_id);
  // The client's OnBeforeBrowse for a navigation of the frame to `url`:
  // whether it cancels the navigation.
  bool ClientCancelsNavigation(int64_t frame_id, const std::string& url);
  // OnRenderProcessTerminated for each open browser, when the sub-process
  // ended unexpectedly.
  void TellTerminated(const ExitStatus& status);
  CefRefPtr<BrowserImpl> BrowserFor(int browser_id);
  // Records a frame there has been, and makes its CefFrame; false when it
  // was known already.
  bool KnowFrame(int browser_id, int64_t frame_id);
  // Moves bytes both ways until `done()`, a failure or the deadline (in
  // CLOCK_MONOTONIC milliseconds). False unless done.
  template <typename Done>
  bool Pump(Done done, int64_t deadline_ms);
  // Runs `work`, the host's own, off the sub-process's clock: the client's
  // (a router matching its rules), and the listeners, whose output may wait for a reader
  // that has stalled.
  template <typename Work>
  void OnHostTime(Work work);
  // Hands an event to the listener, and a line of stderr to its relay.
  void Notify(const HostEvent& event);
  void RelayStderr(const std::string& line);
  // False (and failed) once kMaxEvents events are held.
  bool RoomForEvent();
  void AnswerResource(wire::Frame& request);
  // Reads what the channel holds, until a short read. With `wait`, the
  // first read waits (at most a slice of 100 ms) for bytes to come: the host
  // blocks in recv itself. `*received` (when given) is set to the bytes
  // read.
  bool ReadAvailable(bool wait = false, size_t* received = nullptr);
  // Whether the sub-process has ended (its pidfd is readable).
  bool ProcessEnded() const;
  bool WriteAvailable();
  // Handles the reports in the ring up to the next kReportOnSocket frame
  // (whose report is the next the socket brings) or the ring's end.
  bool DrainRing();
  // A report from the socket, in its place among the ring's.
  void HandleSocketReport(wire::Frame& frame);
  // Reads what the sub-process wrote to stderr so far; at the end, also the
  // last line without a newline.
  void ReadStderr(bool at_end);
  // CLOCK_MONOTONIC less the host's own time (OnHostTime): the clock of the
  // sub-process's deadlines.
  int64_t SubProcessNowMs() const;
  void HandleReport(wire::Frame& frame);
  // Whether a report fits what the host sent and holds: one that answers a
  // request names a request of its kind, once; one from a frame names a
  // frame the host made or was told of; a new frame has an id of its own.
  // Fails the run otherwise, as a broken frame does.
  bool Plausible(const wire::Frame& report);
  // Whether the report's sequence is a request of one of `types` (any kind
  // when empty) that the host sent.
  bool AnswersRequest(const wire::Frame& report,
                      std::initializer_list<wire::FrameType> types);
  void Fail(const std::string& why);
  // Kills the processes that hold the sub-process's end of the channel after
  // it ended (what it started, and left running).
  void KillChannelHolders();
  void CloseChannel();

  pid_t pid_ = -1;
  int fd_ = -1;
  int stderr_fd_ = -1;  // the read end of the stderr pipe
  int pid_fd_ = -1;     // the sub-process's pidfd: readable once it ended
  ino_t child_end_inode_ = 0;  // of the sub-process's end of the channel
  // The sub-process ended while something else still held its end.
  bool channel_held_ = false;
  std::string stderr_partial_;
  std::function<void(const std::string&)> stderr_line_;
  std::function<void(const HostEvent&)> event_listener_;
  std::function<void(const wire::Frame&)> script_result_listener_;
  int64_t host_busy_ms_ = 0;
  int timeout_ms_ = 60000;
  bool ended_ = false;  // the end request was queued
  bool eof_ = false;
  bool hung_ = false;  // a report was awaited longer than the timeout
  bool interrupted_ = false;  // a termination signal ended the waits
  std::optional<ExitStatus> exit_status_;
  std::string error_;
  uint32_t next_sequence_ = 1;
  // Each request's type, by sequence - 1.
  std::vector<wire::FrameType> request_types_;
  // Every browser and frame there has been: made by a request, or by a page.
  std::set<int> browsers_;
  std::set<std::pair<int, int64_t>> frames_;
  wire::FrameWriter writer_;
  wire::FrameReader reader_;
  std::unique_ptr<wire::ReportRing> ring_;
  wire::FrameDecoder ring_decoder_;
  bool ring_in_use_ = false;  // the sub-process reported through the ring
  // The host wrote to the sub-process after the last reports it read from
  // the ring: what comes next answers the host, a whole turn away.
  bool wrote_since_reports_ = false;
  // Reports came through the ring since the host last slept: it sleeps for
  // a batch next.
  bool ring_reports_since_sleep_ = false;
  bool ring_paused_ = false;  // at a kReportOnSocket frame
  bool ring_broken_ = false;
  bool have_startup_ = false;
  wire::Frame startup_;
  uint32_t idle_sequence_ = 0;  // the last kIdle received
  std::vector<HostEvent> events_;
  std::map<uint32_t, wire::Frame> script_results_;
  std::map<uint32_t, bool> handled_;
  std::vector<uint32_t> refused_;
  std::map<uint32_t, std::u16string> refusal_reasons_;
  uint32_t timers_sequence_ = 0;  // the last kTimersPending received
  bool timers_capped_ = false;
  ResourceHandler resource_handler_;
  std::function<void(int, int64_t, const wire::ProcessMessage&)> answer_sent_;
  std::function<std::string()> stop_requested_;
  int stop_fd_ = -1;
  CefRefPtr<CefClient> client_;
  std::vector<std::u16string> client_message_names_;
  DroppedMessageHandler dropped_message_handler_;
  // The queue of TID_UI, this thread's, while the object lives.
  std::shared_ptr<TaskQueue> ui_tasks_;
  // The browsers as the client sees them, made on first use.
  std::map<int, CefRefPtr<BrowserImpl>> browser_objects_;
  // The browsers that were destroyed (and not created again).
  std::set<int> closed_browsers_;
  std::set<uint32_t> cancelled_navigations_;
  bool termination_told_ = false;
  uint64_t client_messages_sent_ = 0;
  std::vector<std::string> warnings_;
  Traffic traffic_;
};

}  // namespace browser
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_BROWSER_SUB_PROCESS_HOST_H_
