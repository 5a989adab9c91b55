// The browser half of libcef.so's test interface
// (cef_standin_test_browser.h): a SubProcessHost whose client came across
// CEF's C API, and whose reports go to the caller's C callbacks.

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libcef_dll/cpptoc/browser_cpptoc.h"
#include "libcef_dll/cpptoc/frame_cpptoc.h"
#include "libcef_dll/ctocpp/client_ctocpp.h"
#include "runtime/browser/browser_settings.h"
#include "runtime/browser/sub_process_host.h"
#include "test_api/cef_standin_test_browser.h"
#include "wire/wire_format.h"

using cef_standin::browser::FetchAnswer;
using cef_standin::browser::HostEvent;
using cef_standin::browser::LaunchOptions;
using cef_standin::browser::SubProcessHost;
namespace wire = cef_standin::wire;

// Holds the state behind one handle of the C interface: the host that does the work, the client it
// was given, a copy of the caller's callbacks, and one buffer for returned text. The functions
// below translate C arguments into calls on `host`, and the hooks set by Install translate its
// reports back. The event listener holds a pointer to this object, so it must stay at one address
// until it is deleted. `client` is kept so that the client can be set again with another list of
// message names.
struct _cef_standin_test_browser_t {
  SubProcessHost host;
  CefRefPtr<CefClient> client;
  cef_standin_test_browser_handler_t handler{};
  std::string returned;  // the text of the last call that returns one
};

namespace {

// Lends the string's own storage without copying, so the result is valid only while `text` lives
// unchanged. Callers pass the length separately.
const char16* Chars(const std::u16string& text) {
  return reinterpret_cast<const char16*>(text.data());
}

// Copies `length` UTF-16 units, not bytes, so a NUL inside the text is kept. A null pointer gives
// an empty string whatever `length` says.
std::u16string Text(const char16* text, size_t length) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), length)
              : std::u16string();
}

// Constructing a std::string from a null pointer is undefined, so null becomes the empty string
// here. Callers that must tell the two apart, such as the process type in launch, test for null
// themselves.
std::string Utf8(const char* text) { return text ? text : ""; }

// `message` as one frame of the channel; a region's bytes go beside it.
std::string Encode(const wire::ProcessMessage& message) {
  wire::Frame frame;
  frame.type = message.shared ? wire::FrameType::kSharedMessageSent
                              : wire::FrameType::kProcessMessageSent;
  frame.message.name = message.name;
  frame.message.arguments = message.arguments;
  // The frame carries only the region's size. The contents travel separately, through RegionBytes
  // and RegionSize.
  if (message.shared) frame.region_size = message.shared->size();
  std::string out;
  wire::EncodeFrame(frame, &out);
  return out;
}

// Points into the message's shared memory, so it is valid only while the message holds that
// region. Without a region this gives null, and RegionSize gives 0 to match.
const void* RegionBytes(const wire::ProcessMessage& message) {
  return message.shared ? message.shared->memory() : nullptr;
}

size_t RegionSize(const wire::ProcessMessage& message) {
  return message.shared ? static_cast<size_t>(message.shared->size()) : 0;
}

// Turns one host event into the C structure and hands it to `on_event`. Nothing is copied for the
// caller: the pointers lead into `event` and the local `message`, which is why a report ends with
// the callback.
void Report(cef_standin_test_browser_t* process, const HostEvent& event) {
  const cef_standin_test_browser_handler_t& handler = process->handler;
  if (!handler.on_event) return;
  // Zeroed first, so that the message and region fields are null and 0 for every kind but a
  // process message.
  cef_standin_test_browser_event_t e{};
  e.browser_id = event.browser_id;
  e.frame_id = event.frame_id;
  e.text = Chars(event.text);
  e.text_length = event.text.size();
  e.parent_frame_id = event.parent_frame_id;
  e.name = event.name.c_str();
  e.url = event.url.c_str();
  e.fetch_status = event.fetch_status;
  // Declared outside the switch because `e.message` points into it, and the bytes must last until
  // `on_event` returns.
  std::string message;
  switch (event.kind) {
    case HostEvent::Kind::kProcessMessage:
      e.kind = CEF_STANDIN_TEST_BROWSER_MESSAGE;
      message = Encode(event.message);
      e.message = message.data();
      e.message_size = message.size();
      e.region = RegionBytes(event.message);
      e.region_size = RegionSize(event.message);
      break;
    case HostEvent::Kind::kConsoleMessage:
      e.kind = CEF_STANDIN_TEST_BROWSER_CONSOLE;
      break;
    case HostEvent::Kind::kUncaughtException:
      e.kind = CEF_STANDIN_TEST_BROWSER_EXCEPTION;
      break;
    case HostEvent::Kind::kFrameCreated:
      e.kind = CEF_STANDIN_TEST_BROWSER_FRAME_CREATED;
      break;
    case HostEvent::Kind::kFetch:
      e.kind = CEF_STANDIN_TEST_BROWSER_FETCH;
      break;
  }
  handler.on_event(handler.opaque, &e);
}

// Connects the host's hooks to the C callbacks; create calls it once, after the handler has been
// copied in. The event listener reads the handler through `process` at each event, while the other
// hooks capture a copy of it. A change to `process->handler` after this call would therefore reach
// only the event listener. Hooks for null callbacks are not set at all.
void Install(cef_standin_test_browser_t* process) {
  SubProcessHost& host = process->host;
  const cef_standin_test_browser_handler_t& handler = process->handler;
  host.set_event_listener(
      [process](const HostEvent& event) { Report(process, event); });
  if (handler.on_message_dropped) {
    host.set_dropped_message_handler(
        [handler](CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                  const wire::ProcessMessage& head, const std::u16string& why) {
          // A named string, so that the pointer passed on stays valid for the whole callback.
          const std::string encoded = Encode(head);
          handler.on_message_dropped(
              handler.opaque, CefBrowserCppToC::Wrap(browser),
              CefFrameCppToC::Wrap(frame), encoded.data(), encoded.size(),
              Chars(why), why.size());
        });
  }
  if (handler.on_script_result) {
    host.set_script_result_listener([handler](const wire::Frame& result) {
      handler.on_script_result(handler.opaque, result.sequence,
                               result.flag ? 1 : 0, Chars(result.exception),
                               result.exception.size());
    });
  }
  if (handler.on_fetch) {
    host.set_resource_handler(
        [handler](int browser_id, int64_t frame_id, const std::string& method,
                  const std::string& url,
                  const std::u16string& body) -> std::optional<FetchAnswer> {
          // Starts as all zeros, so a callback that sets only `status` gives an answer with no
          // headers and an empty body.
          cef_standin_test_browser_fetch_answer_t answer{};
          if (!handler.on_fetch(handler.opaque, browser_id, frame_id,
                                method.c_str(), url.c_str(), Chars(body),
                                body.size(), &answer)) {
            // An empty optional stands for the network error that a 0 from the callback means.
            return std::nullopt;
          }
          FetchAnswer out;
          out.status = answer.status;
          // Names and values alternate in one flat array: with `header_count` 2, the names are
          // strings 0 and 2 and the values strings 1 and 3. Both are copied, as the body is below,
          // because the caller's memory is read only during this call.
          for (size_t i = 0; i < answer.header_count; ++i) {
            out.headers.emplace_back(Utf8(answer.headers[2 * i]),
                                     Utf8(answer.headers[2 * i + 1]));
          }
          out.body = Text(answer.body, answer.body_length);
          return out;
        });
  }
}

}  // namespace

cef_standin_test_browser_t* cef_standin_test_browser_create(
    cef_client_t* client, const cef_standin_test_browser_handler_t* handler) {
  auto* process = new cef_standin_test_browser_t;
  // Without a handler the structure keeps its zeros, so every callback counts as absent.
  if (handler) process->handler = *handler;
  if (client) {
    process->client = CefClientCToCpp::Wrap(client);
    process->host.set_client(process->client);
  }
  Install(process);
  return process;
}

// Each call passes a whole new list, not an addition to an earlier one. The names are copied, so
// the caller's arrays may go once this returns. With `count` 0 neither array is read.
void cef_standin_test_browser_set_client_messages(
    cef_standin_test_browser_t* process, const char16* const* names,
    const size_t* lengths, size_t count) {
  std::vector<std::u16string> kept;
  for (size_t i = 0; i < count; ++i) kept.push_back(Text(names[i], lengths[i]));
  process->host.set_client(process->client, std::move(kept));
}

void cef_standin_test_browser_destroy(cef_standin_test_browser_t* process) {
  delete process;
}

int cef_standin_test_browser_launch(
    cef_standin_test_browser_t* process,
    const cef_standin_test_browser_launch_t* launch) {
  if (!process || !launch) return 0;
  const cef_standin_test_browser_handler_t& handler = process->handler;
  LaunchOptions options;
  options.executable = launch->executable && *launch->executable
                           ? std::string(launch->executable)
                           : cef_standin::browser::SubProcessPath();
  // Null and empty differ here: null removes the switch, while "" is kept as a value. The reset
  // makes sure that no default in LaunchOptions remains.
  if (launch->process_type) {
    options.process_type = std::string(launch->process_type);
  } else {
    options.process_type.reset();
  }
  for (size_t i = 0; i < launch->environment_count; ++i) {
    options.environment.push_back(Utf8(launch->environment[i]));
  }
  // Zero or a negative number leaves the timeout that LaunchOptions starts with.
  if (launch->timeout_ms > 0) options.timeout_ms = launch->timeout_ms;
  // Passed on as given, unlike the timeout: a caller without a descriptor must set -1, because a
  // zeroed structure would name descriptor 0.
  options.stop_fd = launch->stop_fd;
  if (handler.on_stderr_line) {
    options.stderr_line = [handler](const std::string& line) {
      handler.on_stderr_line(handler.opaque, line.data(), line.size());
    };
  }
  if (handler.on_answer_sent) {
    options.answer_sent = [handler](int browser_id, int64_t frame_id,
                                    const wire::ProcessMessage& message) {
      const std::string encoded = Encode(message);
      handler.on_answer_sent(handler.opaque, browser_id, frame_id,
                             encoded.data(), encoded.size(),
                             RegionBytes(message), RegionSize(message));
    };
  }
  if (handler.stop_requested) {
    // The returned string carries both answers: empty means go on, anything else is the reason to
    // stop.
    options.stop_requested = [handler]() {
      char why[512] = {0};
      if (!handler.stop_requested(handler.opaque, why, sizeof why)) {
        return std::string();
      }
      // The callback may fill all 512 bytes, so the last one is overwritten with a NUL and a
      // reason keeps at most 511 bytes.
      why[sizeof why - 1] = '\0';
      // A stop without a reason needs a text of its own, since an empty string would read as
      // permission to continue.
      return why[0] ? std::string(why) : std::string("the run was stopped");
    };
  }
  return process->host.Launch(options) ? 1 : 0;
}

uint32_t cef_standin_test_browser_create_browser(
    cef_standin_test_browser_t* process, int browser_id) {
  return process->host.CreateBrowser(browser_id);
}

uint32_t cef_standin_test_browser_destroy_browser(
    cef_standin_test_browser_t* process, int browser_id) {
  return process->host.DestroyBrowser(browser_id);
}

uint32_t cef_standin_test_browser_create_frame(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    int64 parent_frame_id, const char* name, const char* url) {
  return process->host.CreateFrame(browser_id, frame_id, parent_frame_id,
                                   Utf8(name), Utf8(url));
}

uint32_t cef_standin_test_browser_create_context(
    cef_standin_test_browser_t* process, int64 frame_id) {
  return process->host.CreateContext(frame_id);
}

uint32_t cef_standin_test_browser_release_context(
    cef_standin_test_browser_t* process, int64 frame_id) {
  return process->host.ReleaseContext(frame_id);
}

uint32_t cef_standin_test_browser_run_script(
    cef_standin_test_browser_t* process, int64 frame_id, const char16* code,
    size_t code_length, const char* url) {
  return process->host.RunScript(frame_id, Text(code, code_length), Utf8(url));
}

uint32_t cef_standin_test_browser_navigate(cef_standin_test_browser_t* process,
                                           int64 frame_id, const char* url) {
  return process->host.Navigate(frame_id, Utf8(url));
}

uint32_t cef_standin_test_browser_focus_element(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    const char16* selector, size_t selector_length) {
  return process->host.FocusElement(browser_id, frame_id,
                                    Text(selector, selector_length));
}

uint32_t cef_standin_test_browser_change_focus(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    int node, const char* description) {
  std::optional<int64_t> frame;
  // A negative id becomes an empty optional, meaning no frame; 0 is passed on as an id.
  if (frame_id >= 0) frame = frame_id;
  return process->host.ChangeFocus(browser_id, frame,
                                   static_cast<wire::FocusNode>(node),
                                   Utf8(description));
}

uint32_t cef_standin_test_browser_user_action(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    const char* action, const char16* selector, size_t selector_length,
    const char16* const* arguments, const size_t* argument_lengths,
    size_t argument_count) {
  // The texts keep the caller's order, and a null entry becomes an empty string, so later
  // arguments don't shift.
  std::vector<std::u16string> texts;
  for (size_t i = 0; i < argument_count; ++i) {
    texts.push_back(Text(arguments[i], argument_lengths[i]));
  }
  return process->host.UserAction(browser_id, frame_id, Utf8(action),
                                  Text(selector, selector_length),
                                  std::move(texts));
}

uint32_t cef_standin_test_browser_detach_frame(
    cef_standin_test_browser_t* process, int64 frame_id) {
  return process->host.DetachFrame(frame_id);
}

uint32_t cef_standin_test_browser_send_message(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    const char* message, size_t message_size) {
  wire::FrameDecoder decoder;
  decoder.Append(message, message_size);
  wire::Frame frame;
  std::string error;
  // Next must run first, because it fills `frame` and consumes the bytes that the later tests
  // depend on. A cut-off message fails at the status, a kSharedMessageSent frame at the type,
  // since this call has no parameter for a region, and a started further frame at the last test.
  if (decoder.Next(&frame, &error) != wire::FrameDecoder::Status::kFrame ||
      frame.type != wire::FrameType::kProcessMessageSent ||
      decoder.HasPartialFrame()) {
    return 0;
  }
  std::optional<int64_t> frame_option;
  if (frame_id >= 0) frame_option = frame_id;
  return process->host.SendProcessMessage(browser_id, frame_option,
                                          std::move(frame.message));
}

int cef_standin_test_browser_wait_until_idle(
    cef_standin_test_browser_t* process) {
  return process->host.WaitUntilIdle() ? 1 : 0;
}

int cef_standin_test_browser_timers_capped(
    cef_standin_test_browser_t* process) {
  return process->host.timers_capped() ? 1 : 0;
}

int cef_standin_test_browser_max_timer_runs(void) {
  return SubProcessHost::kMaxTimerRunsPerWait;
}

int cef_standin_test_browser_refused(cef_standin_test_browser_t* process,
                                     uint32_t sequence) {
  return process->host.refused(sequence) ? 1 : 0;
}

const char* cef_standin_test_browser_refusal_reason(
    cef_standin_test_browser_t* process, uint32_t sequence) {
  // Copied into the handle so that the pointer outlives this call. The error function uses the
  // same buffer, so a caller that needs both texts must copy the first before asking for the
  // second.
  process->returned = process->host.refusal_reason(sequence);
  return process->returned.c_str();
}

void cef_standin_test_browser_end(cef_standin_test_browser_t* process,
                                  int exit_code, int* exited, int* code,
                                  int* signal) {
  // The sub-process is ended whether or not the caller wants the result; each null output is just
  // skipped.
  const cef_standin::browser::ExitStatus status =
      process->host.End(exit_code);
  if (exited) *exited = status.exited ? 1 : 0;
  if (code) *code = status.code;
  if (signal) *signal = status.signal;
}

const char* cef_standin_test_browser_error(
    cef_standin_test_browser_t* process) {
  process->returned = process->host.error();
  return process->returned.c_str();
}

int cef_standin_test_browser_hung(cef_standin_test_browser_t* process) {
  return process->host.hung() ? 1 : 0;
}

// Reading from index 0 until null visits every warning. The pointer leads into the host's own
// list, not into `returned`, so asking for an error or a refusal reason leaves it alone, but a
// warning added later may move it.
const char* cef_standin_test_browser_warning(
    cef_standin_test_browser_t* process, size_t index) {
  const std::vector<std::string>& warnings = process->host.warnings();
  if (index >= warnings.size()) return nullptr;
  return warnings[index].c_str();
}
