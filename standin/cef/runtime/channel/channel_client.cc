// The sub-process's end of the channel: RunChannelSubProcess.
//
// After CEF's start-up it reports what the application registered, then
// works through the browser process's requests in order until asked to end.
// In a renderer the calling thread plays CEF's renderer thread
// (TID_RENDERER): every request becomes a call on the RendererProcess, and
// whatever leaves the renderer (process messages, console lines, uncaught
// exceptions, results) is reported back, each report written as it is made
// (report_writer.h): a page that hangs, or a renderer killed, right after a
// call has lost none of what it sent. Shared-memory messages go both ways
// with their regions' descriptors (frame_stream.h).
//
// A broken channel (a malformed, oversized or unknown frame, a descriptor
// that does not fit its frame, or the browser process closing it early) ends
// the sub-process with a message on stderr and kExitNoBrowserProcess.

#include <errno.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/terminal_text.h"
#include "include/cef_app.h"
#include "include/cef_process_message.h"
#include "runtime/core/message_conversion.h"
#include "runtime/channel/report_writer.h"
#include "runtime/channel/sub_process.h"
#include "runtime/core/command_line_impl.h"
#include "runtime/core/startup.h"
#include "runtime/renderer/renderer_process.h"
#include "wire/frame_stream.h"
#include "wire/report_ring.h"
#include "wire/wire_format.h"

namespace cef_standin {

namespace {

using wire::Frame;
using wire::FrameType;

constexpr size_t kReadChunk = 64 * 1024;
constexpr char kRendererType[] = "renderer";
// The kept frame of message reports gives back its list's storage after a
// message with more entries than this, rather than hold it for good.
constexpr size_t kKeptReportValues = 64;

void PrintError(const std::string& text) {
  std::fprintf(stderr, "cef stand-in: %s\n",
               standin::TerminalSafeBytes(text).c_str());
  std::fflush(stderr);
}

// The process's "type" switch, as CEF reads it.
std::string ProcessType() {
  CefRefPtr<CommandLineImpl> command_line =
      new CommandLineImpl(/*traced=*/false);
  const wchar_t* text = GetCommandLineW();
  if (text) command_line->InitFromString(CefString(text));
  return command_line->GetSwitchValue("type").ToString();
}

// --- The channel. ---

class ChannelClient : public BrowserProcessSink {
 public:
  ChannelClient(int fd, std::unique_ptr<wire::ReportRing> ring)
      : fd_(fd), writer_(std::make_unique<ReportWriter>(fd, std::move(ring))) {}
  ~ChannelClient() override {
    writer_.reset();  // its thread writes to fd_
    close(fd_);
  }
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  // Runs a sub-process of `type` ("renderer", "gpu-process", ...).
  int Run(CefRefPtr<CefApp> app, const std::string& type) {
    Frame startup;
    startup.type = FrameType::kStartup;
    startup.process_type = type;
    if (type == kRendererType) {
      int exit_code;
      {
        RendererProcess renderer(app, this);
        renderer.Start();
        startup.has_render_process_handler =
            renderer.has_render_process_handler();
        AddSchemes(renderer.registered_schemes(), &startup);
        renderer_ = &renderer;
        Report(startup);
        exit_code = Loop();
        renderer_ = nullptr;
      }
      // The renderer is gone: what its teardown sent is in the last write.
      return Finish(exit_code);
    }
    const StartupRecord record = RunStartup(app);
    startup.has_render_process_handler = record.render_process_handler;
    AddSchemes(record.schemes, &startup);
    Report(startup);
    return Finish(Loop());
  }

  // BrowserProcessSink:
  void OnProcessMessageSent(int browser_id, int64_t frame_id,
                            CefProcessId target,
                            CefRefPtr<CefProcessMessage> message) override {
    const uint8_t process =
        target == PID_RENDERER ? wire::kProcessRenderer : wire::kProcessBrowser;
    // A message with an argument list that the channel carries, nearly
    // every one: its report is encoded straight from the list.
    report_bytes_.clear();
    if (EncodeMessageReport(browser_id, frame_id, process, message,
                            &report_bytes_)) {
      writer_->SendEncoded(report_bytes_, ReportWriter::Wake::kBatched);
      // A large buffer is not kept for the next, small report.
      if (report_bytes_.capacity() > wire::FrameWriter::kDropWrittenAt) {
        std::string().swap(report_bytes_);
      }
      return;
    }
    // A shared-memory message, or one the channel can't carry (then it is
    // reported dropped, with why). One frame serves every such report, so
    // that its name and its list keep their storage from one to the next.
    Frame& report = message_report_;
    report.browser_id = browser_id;
    report.frame_id = frame_id;
    report.process = process;
    wire::ListValue& arguments = report.message.arguments;
    if (arguments.capacity() > kKeptReportValues) {
      wire::ListValue().swap(arguments);
    }
    const bool converted = ToChannelMessage(message, &report.message);
    report.type = report.message.shared ? FrameType::kSharedMessageSent
                                        : FrameType::kProcessMessageSent;
    const bool reported =
        converted && writer_->Send(report, ReportWriter::Wake::kBatched);
    // The writer holds the region until its descriptor is sent.
    report.message.shared.reset();
    if (!reported) {
      ReportDropped(browser_id, frame_id, message->GetName().ToString16(),
                    converted ? &report.message : nullptr,
                    message->GetArgumentList() != nullptr);
    }
  }
  void OnConsoleMessage(int browser_id, int64_t frame_id,
                        const std::u16string& text) override {
    Frame report;
    report.type = FrameType::kConsoleMessage;
    report.browser_id = browser_id;
    report.frame_id = frame_id;
    report.text = text;
    ReportText(report);
  }
  void OnFrameCreated(int browser_id, int64_t frame_id, int64_t parent_frame_id,
                      const std::string& name,
                      const std::string& url) override {
    Frame report;
    report.type = FrameType::kFrameCreated;
    report.browser_id = browser_id;
    report.frame_id = frame_id;
    report.parent_frame_id = parent_frame_id;
    report.name = name;
    report.url = url;
    if (!Report(report)) {
      // A name or URL too long for the channel: the frame still exists.
      report.name.clear();
      report.url.clear();
      Report(report);
    }
  }
  void OnUncaughtException(int browser_id, int64_t frame_id,
                           const std::u16string& message) override {
    Frame report;
    report.type = FrameType::kUncaughtException;
    report.browser_id = browser_id;
    report.frame_id = frame_id;
    report.text = message;
    ReportText(report);
  }

 private:
  static Frame MessageReportFrame() {
    Frame frame;
    frame.type = FrameType::kProcessMessageSent;
    return frame;
  }

  static void AddSchemes(const std::vector<RegisteredScheme>& schemes,
                         Frame* startup) {
    for (const RegisteredScheme& scheme : schemes) {
      startup->schemes.push_back(
          {std::u16string(scheme.name.begin(), scheme.name.end()),
           scheme.options, scheme.accepted});
    }
  }

  // A page's request for what only the browser process answers: reported,
  // then waited for, as the renderer thread waits for a synchronous IPC.
  // Requests that arrive meanwhile are kept, in order, for Loop.
  bool OnResourceRequest(int browser_id, int64_t frame_id,
                         const std::string& method, const std::string& url,
                         const std::u16string& body,
                         PageResponse* response) override {
    if (broken_) return false;
    Frame request;
    request.type = FrameType::kResourceRequest;
    request.browser_id = browser_id;
    request.frame_id = frame_id;
    request.name = method;
    request.url = url;
    request.text = body;
    if (!Report(request)) return false;
    char chunk[kReadChunk];
    for (;;) {
      Frame frame;
      std::string error;
      wire::FrameDecoder::Status status;
      while ((status = reader_.Next(&frame, &error)) ==
             wire::FrameDecoder::Status::kFrame) {
        if (frame.type != FrameType::kResourceResponse) {
          waiting_requests_.push_back(std::move(frame));
          continue;
        }
        if (frame.status == 0) return false;
        response->status = frame.status;
        response->body = std::move(frame.text);
        for (size_t i = 0; i + 1 < frame.strings.size(); i += 2) {
          std::string name = CefString(frame.strings[i]).ToString();
          std::string value = CefString(frame.strings[i + 1]).ToString();
          std::string lower = name;
          std::transform(lower.begin(), lower.end(), lower.begin(),
                         [](unsigned char c) { return std::tolower(c); });
          if (lower == "content-type") response->content_type = value;
          response->headers.emplace_back(std::move(name), std::move(value));
        }
        return true;
      }
      if (status == wire::FrameDecoder::Status::kError ||
          writer_->broken()) {
        break;
      }
      const ssize_t got = reader_.ReadSome(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
    }
    // The channel broke while the page waited: the page sees a network
    // error, and Loop, which reads on, ends the process.
    broken_ = true;
    return false;
  }

  // Works through requests until the end request or a broken channel.
  // Returns the exit code to end with.
  int Loop() {
    char chunk[kReadChunk];
    for (;;) {
      Frame request;
      std::string error;
      wire::FrameDecoder::Status status;
      // First what arrived while a page waited for an answer.
      while (!waiting_requests_.empty()) {
        Frame waiting = std::move(waiting_requests_.front());
        waiting_requests_.pop_front();
        if (std::optional<int> exit_code = Handle(waiting)) return *exit_code;
        if (writer_->broken()) return kExitNoBrowserProcess;
      }
      while ((status = reader_.Next(&request, &error)) ==
             wire::FrameDecoder::Status::kFrame) {
        if (std::optional<int> exit_code = Handle(request)) return *exit_code;
        if (writer_->broken()) return kExitNoBrowserProcess;
        if (!waiting_requests_.empty()) break;
      }
      if (!waiting_requests_.empty()) continue;
      if (status == wire::FrameDecoder::Status::kError) {
        PrintError("broken channel to the browser process: " + error);
        return kExitNoBrowserProcess;
      }
      // Every request that has arrived is done; its reports are written (or
      // wait behind a full socket for the writer's thread).
      if (writer_->broken()) return kExitNoBrowserProcess;
      writer_->BeforeWaiting();
      const ssize_t got = reader_.ReadSome(fd_, chunk, sizeof chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        PrintError(std::string("reading the channel to the browser process: ") +
                   std::strerror(errno));
        return kExitNoBrowserProcess;
      }
      if (got == 0) {
        PrintError(reader_.HasPartialFrame()
                       ? "the browser process closed the channel inside a "
                         "frame"
                       : "the browser process closed the channel without "
                         "ending this process");
        return kExitNoBrowserProcess;
      }
    }
  }

  int Finish(int exit_code) {
    writer_->Drain();
    return exit_code;
  }

  // Carries out one request; an exit code when it was the end request.
  std::optional<int> Handle(const Frame& request) {
    if (static_cast<uint16_t>(request.type) >=
        static_cast<uint16_t>(FrameType::kStartup)) {
      PrintError(std::string("broken channel to the browser process: it sent "
                             "a ") +
                 wire::FrameTypeName(request.type) +
                 " frame, which only a sub-process sends");
      return kExitNoBrowserProcess;
    }
    if (request.type == FrameType::kEnd) return request.exit_code;
    if (request.type == FrameType::kSync) {
      if (renderer_) renderer_->RunPendingJobs();
      // Idle, with timers still set: the browser process decides whether
      // the clock moves on (kAdvanceClock).
      if (renderer_ && renderer_->has_timers()) {
        Frame pending;
        pending.type = FrameType::kTimersPending;
        pending.sequence = request.sequence;
        Report(pending);
      }
      Frame idle;
      idle.type = FrameType::kIdle;
      idle.sequence = request.sequence;
      Report(idle);
      return std::nullopt;
    }
    if (!renderer_) {
      // Not a renderer: there are no browsers or frames to act on.
      Refuse(request.sequence);
      return std::nullopt;
    }
    RendererProcess& r = *renderer_;
    const std::optional<int64_t> frame =
        request.has_frame ? std::optional<int64_t>(request.frame_id)
                          : std::nullopt;
    bool done = true;
    switch (request.type) {
      case FrameType::kCreateBrowser:
        done = r.CreateBrowser(request.browser_id);
        break;
      case FrameType::kDestroyBrowser:
        done = r.DestroyBrowser(request.browser_id);
        break;
      case FrameType::kCreateFrame:
        done =
            r.CreateFrame(request.browser_id, request.frame_id,
                          request.parent_frame_id, request.name, request.url);
        break;
      case FrameType::kCreateContext:
        done = r.CreateContext(request.frame_id);
        break;
      case FrameType::kReleaseContext:
        done = r.ReleaseContext(request.frame_id);
        break;
      case FrameType::kDetachFrame:
        done = r.DetachFrame(request.frame_id);
        break;
      case FrameType::kRunScript: {
        const ScriptResult result =
            r.RunScript(request.frame_id, request.text, request.url);
        Frame report;
        report.type = FrameType::kScriptResult;
        report.sequence = request.sequence;
        report.flag = result.ok;
        report.text = result.value;
        report.exception = result.exception;
        ReportText(report);
        break;
      }
      case FrameType::kChangeFocus: {
        if (request.focus_node == wire::FocusNode::kDescribed) {
          ElementDescription element;
          std::string why;
          if (!ParseElementDescription(request.name, &element, &why)) {
            PrintError("a focus change with " + why);
            done = false;
            break;
          }
          done = r.ChangeFocus(request.browser_id, frame, element);
          break;
        }
        const FocusedNode node =
            request.focus_node == wire::FocusNode::kEditable
                ? FocusedNode::kEditable
            : request.focus_node == wire::FocusNode::kNonEditable
                ? FocusedNode::kNonEditable
                : FocusedNode::kNone;
        done = r.ChangeFocus(request.browser_id, frame, node);
        break;
      }
      case FrameType::kNavigate:
        done = r.Navigate(request.frame_id, request.url);
        break;
      case FrameType::kFocusElement:
      case FrameType::kUserAction: {
        std::string why;
        const bool ok =
            request.type == FrameType::kFocusElement
                ? r.FocusElement(request.browser_id, request.frame_id,
                                 request.text, &why)
                : r.UserAction(request.browser_id, request.frame_id,
                               request.name, request.text, request.strings,
                               &why);
        if (!ok && !why.empty()) {
          Frame failed;
          failed.type = FrameType::kRequestFailed;
          failed.sequence = request.sequence;
          failed.text = CefString(why).ToString16();
          ReportText(failed);
          break;
        }
        done = ok;
        break;
      }
      case FrameType::kAdvanceClock:
        r.AdvanceClock();
        break;
      case FrameType::kDeliverMessage:
      case FrameType::kDeliverSharedMessage: {
        CefRefPtr<CefProcessMessage> message = ToCefMessage(request.message);
        // An empty name, or a browser or frame that does not exist: refused,
        // as every request that names one. CEF delivers every process
        // message through a frame; one through none is refused as well, and
        // like one for a browser or frame that is not there it is libcef's
        // warning and never reaches the application.
        if (!message || !frame ||
            !r.HasBrowserFrame(request.browser_id, frame)) {
          if (message) {
            PrintError("refused process message \"" +
                       message->GetName().ToString() + "\" for browser " +
                       std::to_string(request.browser_id) +
                       (frame ? ", frame " + std::to_string(*frame) +
                                    ": no such browser or frame"
                              : ": no frame to deliver it through"));
          }
          done = false;
          break;
        }
        const CefProcessId source = request.process == wire::kProcessRenderer
                                        ? PID_RENDERER
                                        : PID_BROWSER;
        Frame report;
        report.type = FrameType::kMessageHandled;
        report.sequence = request.sequence;
        report.flag = r.DeliverProcessMessage(request.browser_id, *frame,
                                              source, message);
        // Nothing in the browser process waits for this: it goes with the
        // next report that wakes it (the next query of a page that answers
        // with one), not with a wake-up of its own.
        writer_->Send(report, ReportWriter::Wake::kWithNext);
        break;
      }
      case FrameType::kResourceResponse:
        done = false;  // an answer to nothing that waits
        break;
      default:
        break;
    }
    if (!done) Refuse(request.sequence);
    return std::nullopt;
  }

  // A message the channel can't carry (`converted` is its channel form, or
  // null when it has none: its arguments nest too deep to convert, or it
  // has neither arguments nor a region of the stand-in's) is lost: said on
  // stderr, and reported to the browser process with why and the head of
  // the message, so that the host does not take the run for a complete one
  // and can answer a query that never reached it. When even that does not
  // fit (a name too long), the loss is reported where script errors are.
  void ReportDropped(int browser_id, int64_t frame_id,
                     const std::u16string& name,
                     const wire::ProcessMessage* converted,
                     bool has_arguments) {
    const std::u16string problem =
        u"dropped process message \"" + name + u"\": " +
        (converted       ? WhyNotCarried(*converted)
         : has_arguments ? TooDeep()
                         : u"the channel carries no such message (no region "
                           u"of the stand-in's)");
    PrintError(CefString(problem).ToString());
    Frame loss;
    loss.type = FrameType::kMessageDropped;
    loss.browser_id = browser_id;
    loss.frame_id = frame_id;
    loss.text = problem;
    if (converted) {
      loss.message = wire::DroppedMessageHead(*converted);
    } else {
      loss.message.name = name;
    }
    if (Report(loss)) return;
    loss.type = FrameType::kUncaughtException;
    ReportText(loss);
  }

  // Why EncodeFrame refused a report of `message`, by the limits of
  // wire_format.h.
  static std::u16string WhyNotCarried(const wire::ProcessMessage& message) {
    if (message.name.size() * sizeof(char16_t) > wire::kMaxFramePayload / 2)
      return u"its name is too long for the channel";
    int deepest = 0;
    size_t count = 0;
    Measure(message.arguments, 1, &deepest, &count);
    if (deepest > wire::kMaxValueDepth) return TooDeep();
    if (count > wire::kMaxValueCount) {
      return u"its arguments are more values than the channel carries (" +
             Digits(wire::kMaxValueCount) + u")";
    }
    return u"its arguments are too large for the channel (at most " +
           Digits(wire::kMaxFramePayload >> 20) + u" MiB a message)";
  }

  // The deepest nesting and the number of the values in `values`, a list
  // at `depth` (the argument list is at 1), counted as the channel counts
  // them.
  static void Measure(const wire::ListValue& values, int depth, int* deepest,
                      size_t* count) {
    *deepest = std::max(*deepest, depth);
    for (const wire::Value& value : values) {
      MeasureValue(value, depth, deepest, count);
    }
  }
  static void MeasureValue(const wire::Value& value, int depth, int* deepest,
                           size_t* count) {
    ++*count;
    if (value.type == wire::Value::Type::kList) {
      Measure(value.list_value, depth + 1, deepest, count);
    } else if (value.type == wire::Value::Type::kDictionary) {
      *deepest = std::max(*deepest, depth + 1);
      for (const wire::DictionaryEntry& entry : value.dictionary_value) {
        MeasureValue(entry.value, depth + 1, deepest, count);
      }
    }
  }

  static std::u16string TooDeep() {
    return u"its arguments nest deeper than the channel carries (" +
           Digits(wire::kMaxValueDepth) + u" levels)";
  }

  static std::u16string Digits(uint64_t number) {
    const std::string text = std::to_string(number);
    return std::u16string(text.begin(), text.end());
  }

  void Refuse(uint32_t sequence) {
    Frame report;
    report.type = FrameType::kRequestRefused;
    report.sequence = sequence;
    Report(report);
  }

  // Reports with texts from script: a text too long for one frame is cut.
  void ReportText(Frame& report) {
    if (Report(report)) return;
    constexpr size_t kMaxUnits = wire::kMaxFramePayload / 4;
    if (report.text.size() > kMaxUnits) report.text.resize(kMaxUnits);
    if (report.exception.size() > kMaxUnits) {
      report.exception.resize(kMaxUnits);
    }
    Report(report);
  }

  // Writes a report now (ReportWriter::Send); false when it does not fit in
  // a frame.
  bool Report(const Frame& report) { return writer_->Send(report); }

  const int fd_;
  // What OnProcessMessageSent encodes a report into, kept between messages.
  std::string report_bytes_;
  // The frame of OnProcessMessageSent's other reports, kept between them.
  Frame message_report_ = MessageReportFrame();
  RendererProcess* renderer_ = nullptr;
  wire::FrameReader reader_;
  // Requests read while a page waited for a kResourceResponse.
  std::deque<Frame> waiting_requests_;
  bool broken_ = false;  // the channel broke during such a wait
  std::unique_ptr<ReportWriter> writer_;
};

}  // namespace

int RunChannelSubProcess(CefRefPtr<CefApp> app, int fd, int ring_fd) {
  std::unique_ptr<wire::ReportRing> ring;
  if (ring_fd >= 0) {
    std::string error;
    ring = wire::ReportRing::Map(ring_fd, &error);
    if (!ring) {
      PrintError("broken channel to the browser process: " + error);
      close(fd);
      return kExitNoBrowserProcess;
    }
  }
  ChannelClient client(fd, std::move(ring));
  return client.Run(app, ProcessType());
}

int RunChannelRenderer(CefRefPtr<CefApp> app, int fd) {
  ChannelClient client(fd, nullptr);
  return client.Run(app, kRendererType);
}

}  // namespace cef_standin
