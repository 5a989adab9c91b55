/*
 * Drives a browser process through libcef's C test interface. Calls going out turn strings and
 * vectors into pointers and lengths; calls coming in reach the static functions of Callbacks,
 * which find the object through the opaque pointer, rebuild C++ values and pass them to a
 * listener, a handler or the router. Process messages cross in both directions as encoded wire
 * frames. The constructor registers the callbacks and tells libcef which messages the router
 * reads, Launch keeps the options that later callbacks use, and the destructor closes the router
 * before the process is destroyed.
 */
#include "host/libcef_browser_process.h"

#include <cstring>
#include <memory>
#include <utility>

#include "libcef_dll/cpptoc/client_cpptoc.h"
#include "libcef_dll/ctocpp/browser_ctocpp.h"
#include "libcef_dll/ctocpp/frame_ctocpp.h"
#include "test_api/cef_standin_test_browser.h"
#include "wire/shared_memory.h"

namespace cef_standin {
namespace host {

namespace {

// A null pointer gives an empty string whatever the length says. The units are copied, so the
// result does not depend on the caller's buffer.
std::u16string Text(const char16* text, size_t length) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), length)
              : std::u16string();
}

// Lends the string's own buffer: the pointer is good only while `text` lives unchanged. The length
// has to be passed beside it, as the text may contain zero units.
const char16* Chars(const std::u16string& text) {
  return reinterpret_cast<const char16*>(text.data());
}

// A message as libcef's test interface encodes it: one frame of the
// channel, and a shared-memory message's bytes beside it. False when it is
// not one.
bool DecodeMessage(const char* data, size_t size, const void* region,
                   size_t region_size, wire::ProcessMessage* out,
                   std::string* error) {
  wire::FrameDecoder decoder;
  decoder.Append(data, size);
  wire::Frame frame;
  if (decoder.Next(&frame, error) != wire::FrameDecoder::Status::kFrame) {
    // The decoder can also stop without an error, when the bytes end before the frame does; the
    // caller still gets a reason.
    if (error->empty()) *error = "an incomplete message";
    return false;
  }
  *out = std::move(frame.message);
  if (region) {
    // The bytes are copied into a region of the message's own, so it can be kept after the
    // callback has returned. `out` already holds the name and the arguments by now, so callers
    // must go by the return value and not by what `out` contains.
    std::unique_ptr<wire::SharedMemory> memory =
        wire::SharedMemory::Create(region_size, error);
    if (!memory) return false;
    std::memcpy(memory->writable_memory(), region, region_size);
    out->shared = std::move(memory);
  }
  return true;
}

}  // namespace

// The test interface's callbacks, each over the object in `opaque`.
struct LibcefBrowserProcess::Callbacks {
  // `opaque` is the `this` that the constructor put into the handler.
  static LibcefBrowserProcess* Of(void* opaque) {
    return static_cast<LibcefBrowserProcess*>(opaque);
  }

  static void OnEvent(void* opaque, const cef_standin_test_browser_event_t* e) {
    LibcefBrowserProcess* self = Of(opaque);
    // Without a listener nothing is decoded, so an unreadable message leaves no warning either.
    if (!self->event_listener_) return;
    browser::HostEvent event;
    event.browser_id = e->browser_id;
    event.frame_id = e->frame_id;
    event.text = Text(e->text, e->text_length);
    event.parent_frame_id = e->parent_frame_id;
    // A std::string must not be built from a null pointer, so a missing name or URL becomes an
    // empty one.
    event.name = e->name ? e->name : "";
    event.url = e->url ? e->url : "";
    event.fetch_status = e->fetch_status;
    switch (e->kind) {
      case CEF_STANDIN_TEST_BROWSER_MESSAGE: {
        event.kind = browser::HostEvent::Kind::kProcessMessage;
        std::string error;
        if (!DecodeMessage(e->message, e->message_size, e->region,
                           e->region_size, &event.message, &error)) {
          // The failure is kept for warnings(), and the event still goes to the listener.
          self->decode_warnings_.push_back(
              "a message from the renderer could not be read: " + error);
        }
        break;
      }
      case CEF_STANDIN_TEST_BROWSER_CONSOLE:
        event.kind = browser::HostEvent::Kind::kConsoleMessage;
        break;
      case CEF_STANDIN_TEST_BROWSER_EXCEPTION:
        event.kind = browser::HostEvent::Kind::kUncaughtException;
        break;
      case CEF_STANDIN_TEST_BROWSER_FRAME_CREATED:
        event.kind = browser::HostEvent::Kind::kFrameCreated;
        break;
      case CEF_STANDIN_TEST_BROWSER_FETCH:
        event.kind = browser::HostEvent::Kind::kFetch;
        break;
    }
    self->event_listener_(event);
  }

  static void OnMessageDropped(void* opaque, cef_browser_t* browser,
                               cef_frame_t* frame, const char* head,
                               size_t head_size, const char16* why,
                               size_t why_length) {
    LibcefBrowserProcess* self = Of(opaque);
    // Both pointers are wrapped before the message is decoded, so the references that came with
    // them are given back even if decoding fails.
    CefRefPtr<CefBrowser> cef_browser = CefBrowserCToCpp::Wrap(browser);
    CefRefPtr<CefFrame> cef_frame = CefFrameCToCpp::Wrap(frame);
    wire::ProcessMessage message;
    std::string error;
    // Only the head of the message is passed on here, hence no region.
    if (DecodeMessage(head, head_size, nullptr, 0, &message, &error)) {
      self->router().OnMessageDropped(cef_browser, cef_frame, message,
                                      Text(why, why_length));
    }
  }

  static void OnScriptResult(void* opaque, uint32_t sequence, int completed,
                             const char16* exception, size_t length) {
    LibcefBrowserProcess* self = Of(opaque);
    if (!self->script_result_listener_) return;
    // The listener takes a wire frame, so the separate values are put back into one. A null
    // exception becomes an empty text.
    wire::Frame result;
    result.type = wire::FrameType::kScriptResult;
    result.sequence = sequence;
    result.flag = completed != 0;
    result.exception = Text(exception, length);
    self->script_result_listener_(result);
  }

  static int OnFetch(void* opaque, int browser_id, int64 frame_id,
                     const char* method, const char* url, const char16* body,
                     size_t body_length,
                     cef_standin_test_browser_fetch_answer_t* answer) {
    LibcefBrowserProcess* self = Of(opaque);
    // Returning 0, here or when the handler has no answer, leaves `answer` as it was.
    if (!self->resource_handler_) return 0;
    std::optional<browser::FetchAnswer> found = self->resource_handler_(
        browser_id, frame_id, method ? method : "", url ? url : "",
        Text(body, body_length));
    if (!found) return 0;
    // Kept until the next fetch: libcef reads it before the call returns.
    self->fetch_answer_ = std::move(*found);
    // The old pointers lead into the previous answer's strings, which the move has just replaced.
    self->fetch_headers_.clear();
    // Names and values alternate in one flat array, while header_count counts pairs: two headers
    // make four pointers and a count of 2.
    for (const auto& [name, value] : self->fetch_answer_.headers) {
      self->fetch_headers_.push_back(name.c_str());
      self->fetch_headers_.push_back(value.c_str());
    }
    answer->status = self->fetch_answer_.status;
    answer->headers = self->fetch_headers_.data();
    answer->header_count = self->fetch_answer_.headers.size();
    answer->body = Chars(self->fetch_answer_.body);
    answer->body_length = self->fetch_answer_.body.size();
    return 1;
  }

  static void OnAnswerSent(void* opaque, int browser_id, int64 frame_id,
                           const char* message, size_t message_size,
                           const void* region, size_t region_size) {
    LibcefBrowserProcess* self = Of(opaque);
    // Checked first, so that messages are not decoded when nobody listens.
    if (!self->launch_.answer_sent) return;
    wire::ProcessMessage decoded;
    std::string error;
    if (DecodeMessage(message, message_size, region, region_size, &decoded,
                      &error)) {
      self->launch_.answer_sent(browser_id, frame_id, decoded);
    }
  }

  static void OnStderrLine(void* opaque, const char* line, size_t size) {
    LibcefBrowserProcess* self = Of(opaque);
    if (self->launch_.stderr_line) {
      // Uses the size it was given, so the line needs no zero at its end.
      self->launch_.stderr_line(std::string(line, size));
    }
  }

  static int StopRequested(void* opaque, char* why, size_t why_size) {
    LibcefBrowserProcess* self = Of(opaque);
    // With no room at all, why_size - 1 below would wrap round to a huge number.
    if (!self->launch_.stop_requested || why_size == 0) return 0;
    const std::string reason = self->launch_.stop_requested();
    // An empty reason means that the run goes on.
    if (reason.empty()) return 0;
    // Leaves one byte for the final zero: a buffer of 16 takes at most 15 characters, and a longer
    // reason is cut.
    const size_t n = std::min(reason.size(), why_size - 1);
    std::memcpy(why, reason.data(), n);
    why[n] = '\0';
    return 1;
  }
};

LibcefBrowserProcess::LibcefBrowserProcess() : client_(new RouterClient) {
  // The braces set each member to zero first, so a callback that is not assigned below is null and
  // not garbage.
  cef_standin_test_browser_handler_t handler{};
  // The callbacks cast this pointer back, so the object has to stay at the same address for as
  // long as the process exists.
  handler.opaque = this;
  handler.on_event = &Callbacks::OnEvent;
  handler.on_message_dropped = &Callbacks::OnMessageDropped;
  handler.on_script_result = &Callbacks::OnScriptResult;
  handler.on_fetch = &Callbacks::OnFetch;
  handler.on_answer_sent = &Callbacks::OnAnswerSent;
  handler.on_stderr_line = &Callbacks::OnStderrLine;
  handler.stop_requested = &Callbacks::StopRequested;
  process_ = cef_standin_test_browser_create(
      CefClientCppToC::Wrap(client_.get()), &handler);
  // The router reads its own messages only.
  const std::vector<std::u16string> names = client_->router().MessageNames();
  // Two arrays in step, one of pointers and one of lengths. The pointers lead into `names`, which
  // must therefore last until the call below is done.
  std::vector<const char16*> texts;
  std::vector<size_t> lengths;
  for (const std::u16string& name : names) {
    texts.push_back(Chars(name));
    lengths.push_back(name.size());
  }
  cef_standin_test_browser_set_client_messages(process_, texts.data(),
                                               lengths.data(), texts.size());
}

LibcefBrowserProcess::~LibcefBrowserProcess() {
  // The router goes while libcef's UI thread is still this one.
  client_->router().Close();
  // `client_` is still there during this call, since members are destroyed only after the body.
  cef_standin_test_browser_destroy(process_);
}

int LibcefBrowserProcess::MaxTimerRunsPerWait() {
  return cef_standin_test_browser_max_timer_runs();
}

QueryRouter& LibcefBrowserProcess::router() { return client_->router(); }

int LibcefBrowserProcess::AnswerPendingQueries(const QueryRule& rule) {
  return client_->router().AnswerPending(rule);
}

bool LibcefBrowserProcess::Launch(const browser::LaunchOptions& options) {
  // Kept before anything starts, because the callbacks for answers, stderr lines and stop requests
  // read launch_ and not `options`.
  launch_ = options;
  // The pointers borrow from the strings in `options`, which outlive the call below. The array has
  // no null at its end; its length goes with it.
  std::vector<const char*> environment;
  for (const std::string& entry : options.environment) {
    environment.push_back(entry.c_str());
  }
  cef_standin_test_browser_launch_t launch{};
  // The executable is CefInitialize's browser_subprocess_path, as CEF
  // starts its sub-processes.
  launch.executable = nullptr;
  // Null says that no process type was given, which stays distinct from an empty one.
  launch.process_type =
      options.process_type ? options.process_type->c_str() : nullptr;
  launch.environment = environment.data();
  launch.environment_count = environment.size();
  launch.timeout_ms = options.timeout_ms;
  launch.stop_fd = options.stop_fd;
  return cef_standin_test_browser_launch(process_, &launch) != 0;
}

uint32_t LibcefBrowserProcess::CreateBrowser(int browser_id) {
  return cef_standin_test_browser_create_browser(process_, browser_id);
}

uint32_t LibcefBrowserProcess::DestroyBrowser(int browser_id) {
  return cef_standin_test_browser_destroy_browser(process_, browser_id);
}

uint32_t LibcefBrowserProcess::CreateFrame(int browser_id, int64_t frame_id,
                                           int64_t parent_frame_id,
                                           const std::string& name,
                                           const std::string& url) {
  return cef_standin_test_browser_create_frame(
      process_, browser_id, frame_id, parent_frame_id, name.c_str(),
      url.c_str());
}

uint32_t LibcefBrowserProcess::CreateContext(int64_t frame_id) {
  return cef_standin_test_browser_create_context(process_, frame_id);
}

uint32_t LibcefBrowserProcess::ReleaseContext(int64_t frame_id) {
  return cef_standin_test_browser_release_context(process_, frame_id);
}

uint32_t LibcefBrowserProcess::RunScript(int64_t frame_id,
                                         const std::u16string& code,
                                         const std::string& script_url) {
  // The script goes as UTF-16 units with a length, so it may contain zeros; the URL ends at its
  // first zero.
  return cef_standin_test_browser_run_script(
      process_, frame_id, Chars(code), code.size(), script_url.c_str());
}

uint32_t LibcefBrowserProcess::Navigate(int64_t frame_id,
                                        const std::string& url) {
  return cef_standin_test_browser_navigate(process_, frame_id, url.c_str());
}

uint32_t LibcefBrowserProcess::FocusElement(int browser_id, int64_t frame_id,
                                            const std::u16string& selector) {
  return cef_standin_test_browser_focus_element(
      process_, browser_id, frame_id, Chars(selector), selector.size());
}

uint32_t LibcefBrowserProcess::ChangeFocus(int browser_id,
                                           std::optional<int64_t> frame_id,
                                           wire::FocusNode node,
                                           const std::string& description) {
  // The C interface has no optional values, so -1 stands for no frame, as it does in
  // SendProcessMessage.
  return cef_standin_test_browser_change_focus(
      process_, browser_id, frame_id.value_or(-1), static_cast<int>(node),
      description.c_str());
}

uint32_t LibcefBrowserProcess::UserAction(
    int browser_id, int64_t frame_id, const std::string& action,
    const std::u16string& selector, std::vector<std::u16string> arguments) {
  // The pointers lead into `arguments`, this function's own copy, which lasts until it returns.
  // Without arguments the count is 0 and no pointer is to be read.
  std::vector<const char16*> texts;
  std::vector<size_t> lengths;
  for (const std::u16string& argument : arguments) {
    texts.push_back(Chars(argument));
    lengths.push_back(argument.size());
  }
  return cef_standin_test_browser_user_action(
      process_, browser_id, frame_id, action.c_str(), Chars(selector),
      selector.size(), texts.data(), lengths.data(), texts.size());
}

uint32_t LibcefBrowserProcess::DetachFrame(int64_t frame_id) {
  return cef_standin_test_browser_detach_frame(process_, frame_id);
}

uint32_t LibcefBrowserProcess::SendProcessMessage(
    int browser_id, std::optional<int64_t> frame_id,
    const wire::ProcessMessage& message) {
  // Only the name and the arguments go into the frame; `message.shared` is not carried over.
  wire::Frame frame;
  frame.type = wire::FrameType::kProcessMessageSent;
  frame.message.name = message.name;
  frame.message.arguments = message.arguments;
  std::string encoded;
  wire::EncodeFrame(frame, &encoded);
  // The encoded bytes may include zeros, so their size goes with them.
  return cef_standin_test_browser_send_message(
      process_, browser_id, frame_id.value_or(-1), encoded.data(),
      encoded.size());
}

bool LibcefBrowserProcess::WaitUntilIdle() {
  return cef_standin_test_browser_wait_until_idle(process_) != 0;
}

bool LibcefBrowserProcess::timers_capped() const {
  return cef_standin_test_browser_timers_capped(process_) != 0;
}

bool LibcefBrowserProcess::refused(uint32_t sequence) const {
  return cef_standin_test_browser_refused(process_, sequence) != 0;
}

std::string LibcefBrowserProcess::refusal_reason(uint32_t sequence) const {
  return cef_standin_test_browser_refusal_reason(process_, sequence);
}

browser::ExitStatus LibcefBrowserProcess::End(int exit_code) {
  // The C interface writes an int where ExitStatus has a flag, so this one goes through a local;
  // the code and the signal are written straight into the result.
  int exited = 0;
  browser::ExitStatus status;
  cef_standin_test_browser_end(process_, exit_code, &exited, &status.code,
                               &status.signal);
  status.exited = exited != 0;
  return status;
}

std::string LibcefBrowserProcess::error() const {
  return cef_standin_test_browser_error(process_);
}

bool LibcefBrowserProcess::hung() const {
  return cef_standin_test_browser_hung(process_) != 0;
}

std::vector<std::string> LibcefBrowserProcess::warnings() const {
  std::vector<std::string> all;
  // The interface gives no count: the warnings are asked for by index until a null comes back.
  for (size_t i = 0;; ++i) {
    const char* warning = cef_standin_test_browser_warning(process_, i);
    if (!warning) break;
    all.push_back(warning);
  }
  // The host's own warnings come after all of libcef's, whatever order they arose in. Nothing is
  // cleared, so a second call returns them again.
  all.insert(all.end(), decode_warnings_.begin(), decode_warnings_.end());
  return all;
}

}  // namespace host
}  // namespace cef_standin
