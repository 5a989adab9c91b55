// The renderer half of libcef.so's test interface (cef_standin_test.h): a
// simulated renderer process of an application object that came across
// CEF's C API, whose sent messages are counted and passed on to the
// client's sink.

#include <js/PropertyAndElement.h>
#include <js/String.h>
#include <jsapi.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "libcef_dll/cpptoc/command_line_cpptoc.h"
#include "libcef_dll/cpptoc/process_message_cpptoc.h"
#include "libcef_dll/ctocpp/app_ctocpp.h"
#include "runtime/renderer/element_description.h"
#include "runtime/renderer/renderer_process.h"
#include "runtime/script/embedding.h"
#include "test_api/cef_standin_test.h"
#include "test_api/internal/client_sink.h"

namespace {

// Counts what the renderer sends, keeps the last message, and passes
// everything on to the client's sink, if any.
class CountingSink : public cef_standin::BrowserProcessSink {
 public:
  // The count and the last message are updated before the client hears of the send, so a client
  // that asks for either from inside its callback already finds this message included. Both are
  // kept with or without a client.
  void OnProcessMessageSent(int browser_id, int64_t frame_id,
                            CefProcessId target,
                            CefRefPtr<CefProcessMessage> message) override {
    ++messages_;
    // Holds a reference, so the message outlives the send until the next one replaces it or the
    // sink is destroyed.
    last_ = message;
    last_browser_id_ = browser_id;
    last_frame_id_ = frame_id;
    last_target_ = target;
    client_.OnProcessMessageSent(browser_id, frame_id, target, message);
  }
  void OnConsoleMessage(int browser_id, int64_t frame_id,
                        const std::u16string& text) override {
    client_.OnConsoleMessage(browser_id, frame_id, text);
  }
  void OnUncaughtException(int browser_id, int64_t frame_id,
                           const std::u16string& message) override {
    client_.OnUncaughtException(browser_id, frame_id, message);
  }

  void set_client(cef_standin_test_sink_t* sink) { client_.set(sink); }
  int64_t messages() const { return messages_; }
  // Each out parameter may be null and is then skipped. Before the first send this gives a null
  // message, 0 for both identifiers and PID_BROWSER as the target.
  CefRefPtr<CefProcessMessage> last(int* browser_id, int64* frame_id,
                                    cef_process_id_t* target) const {
    if (browser_id) *browser_id = last_browser_id_;
    if (frame_id) *frame_id = last_frame_id_;
    if (target) *target = last_target_;
    return last_;
  }

 private:
  cef_standin::test_api::ClientSink client_;
  int64_t messages_ = 0;
  CefRefPtr<CefProcessMessage> last_;
  int last_browser_id_ = 0;
  int64_t last_frame_id_ = 0;
  CefProcessId last_target_ = PID_BROWSER;
};

// A frame identifier of the interface, where 0 means none.
std::optional<int64_t> OptionalFrame(int64 frame_id) {
  if (frame_id == 0) return std::nullopt;
  return frame_id;
}

// The final 1 asks for a copy, so text may be a temporary; the caller owns what lands in out and
// clears it. With a null out the text is dropped.
void SetString(const std::u16string& text, cef_string_t* out) {
  if (!out) return;
  cef_string_utf16_set(reinterpret_cast<const char16*>(text.data()),
                       text.size(), out, 1);
}

// Whether this thread has a renderer: the script engine allows one.
thread_local bool g_has_renderer = false;

// Ignores its arguments and only sets the result, so a call costs little more than the engine's
// way into native code and back.
bool EmptyNative(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// One read of a string: its characters copied once into a new buffer, as
// any use of a string from script on the other side of CEF's API must do.
bool ReadStringOnce(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  // A missing or non-string argument gives undefined without an exception and isn't converted:
  // read_string_once(5) copies nothing.
  if (args.length() < 1 || !args[0].isString()) return true;
  JSString* str = args[0].toString();
  // Sized in UTF-16 units without a terminator, which is what the engine's length counts: a
  // character outside the BMP takes two.
  std::u16string copy(JS_GetStringLength(str), u'\0');
  if (copy.empty()) return true;
  // On failure the engine has its error pending, and returning false is how a native passes that
  // on to the calling script.
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(&copy[0], copy.size()),
                          str)) {
    return false;
  }
  // Kept from being optimised away: the copy is the work measured.
  asm volatile("" : : "r"(copy.data()) : "memory");
  return true;
}

}  // namespace

struct _cef_standin_test_renderer_t {
  CountingSink sink;  // outlives the process, which reports to it
  // Has to stay declared after sink: members are destroyed in reverse order, so the process goes
  // first and its pointer to the sink is valid to the end.
  std::unique_ptr<cef_standin::RendererProcess> process;
};

cef_standin_test_renderer_t* cef_standin_test_renderer_create(cef_app_t* app) {
  return cef_standin_test_renderer_create_with_command_line(app, nullptr);
}

// Returns null without an application or when this thread already has a renderer. Both references
// are taken over before that check, so a refused call lets go of them too.
cef_standin_test_renderer_t* cef_standin_test_renderer_create_with_command_line(
    cef_app_t* app, cef_command_line_t* command_line) {
  // The references the caller passed are ours from here on.
  CefRefPtr<CefCommandLine> switches =
      command_line ? CefCommandLineCppToC::Unwrap(command_line) : nullptr;
  CefRefPtr<CefApp> application = CefAppCToCpp::Wrap(app);
  if (!application || g_has_renderer) return nullptr;
  g_has_renderer = true;
  auto* renderer = new cef_standin_test_renderer_t();
  renderer->process = std::make_unique<cef_standin::RendererProcess>(
      application, &renderer->sink, switches);
  // No client sink can be set yet, as setting one needs the renderer returned below. Messages sent
  // during the start are therefore counted and the last one kept, but none reaches a client.
  renderer->process->Start();
  return renderer;
}

// Call it on the thread that created the renderer: the flag is thread-local, so another thread
// would clear its own and leave the creator refusing new renderers. The flag falls only after the
// delete, once the old process is gone.
void cef_standin_test_renderer_destroy(cef_standin_test_renderer_t* renderer) {
  if (!renderer) return;
  delete renderer;
  g_has_renderer = false;
}

// The sink is held as a bare pointer, so the client keeps it alive until it sets another, sets
// null or destroys the renderer.
void cef_standin_test_renderer_set_sink(cef_standin_test_renderer_t* renderer,
                                        cef_standin_test_sink_t* sink) {
  if (renderer) renderer->sink.set_client(sink);
}

int cef_standin_test_renderer_open_page(cef_standin_test_renderer_t* renderer,
                                        int browser_id, int64 frame_id,
                                        const cef_string_t* url) {
  if (!renderer || !url) return 0;
  cef_standin::RendererProcess& process = *renderer->process;
  // Each step needs the one before, and the first failure ends the chain with 0. What earlier
  // steps made isn't undone here: if CreateContext fails, the browser and frame have already been
  // created.
  return process.CreateBrowser(browser_id) &&
         process.CreateFrame(browser_id, frame_id, 0, "main",
                             CefString(url).ToString()) &&
         process.CreateContext(frame_id);
}

int cef_standin_test_renderer_reload(cef_standin_test_renderer_t* renderer,
                                     int64 frame_id) {
  // The same step that ends open_page, run again for a frame that exists already; browser and
  // frame aren't created anew.
  return renderer && renderer->process->CreateContext(frame_id);
}

int cef_standin_test_renderer_add_browser(cef_standin_test_renderer_t* renderer,
                                          int browser_id) {
  return renderer && renderer->process->CreateBrowser(browser_id);
}

// Unlike open_page this makes no script context; cef_standin_test_renderer_reload is the call that
// asks for one. Empty strings are accepted for name and url, null ones aren't.
int cef_standin_test_renderer_add_frame(cef_standin_test_renderer_t* renderer,
                                        int browser_id, int64 frame_id,
                                        int64 parent_frame_id,
                                        const cef_string_t* name,
                                        const cef_string_t* url) {
  if (!renderer || !name || !url) return 0;
  return renderer->process->CreateFrame(browser_id, frame_id, parent_frame_id,
                                        CefString(name).ToString(),
                                        CefString(url).ToString());
}

int cef_standin_test_renderer_release_context(
    cef_standin_test_renderer_t* renderer, int64 frame_id) {
  return renderer && renderer->process->ReleaseContext(frame_id);
}

int cef_standin_test_renderer_detach_frame(
    cef_standin_test_renderer_t* renderer, int64 frame_id) {
  return renderer && renderer->process->DetachFrame(frame_id);
}

int cef_standin_test_renderer_destroy_browser(
    cef_standin_test_renderer_t* renderer, int browser_id) {
  return renderer && renderer->process->DestroyBrowser(browser_id);
}

// A null element moves the focus to nothing; otherwise the text is parsed into a description
// first. The error is written only when parsing fails or the described focus is refused, so a 0
// for a null renderer or a null element leaves it untouched.
int cef_standin_test_renderer_change_focus(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    const cef_string_t* element, cef_string_t* error) {
  if (!renderer) return 0;
  if (!element) {
    return renderer->process->ChangeFocus(browser_id, OptionalFrame(frame_id),
                                          cef_standin::FocusedNode::kNone);
  }
  cef_standin::ElementDescription description;
  std::string reason;
  // Parsed before the process is asked, so a malformed description leaves the focus as it was.
  if (!cef_standin::ParseElementDescription(CefString(element).ToString(),
                                            &description, &reason)) {
    SetString(CefString(reason).ToString16(), error);
    return 0;
  }
  if (!renderer->process->ChangeFocus(browser_id, OptionalFrame(frame_id),
                                      description)) {
    SetString(u"no such browser or frame", error);
    return 0;
  }
  return 1;
}

int cef_standin_test_renderer_deliver_message(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    cef_process_id_t source, cef_process_message_t* message) {
  // Taken over first, so that the caller's reference is let go however the
  // call ends.
  CefRefPtr<CefProcessMessage> delivered =
      CefProcessMessageCppToC::Unwrap(message);
  if (!renderer || !delivered) return 0;
  // Here 0 is refused, whereas change_focus takes it as no particular frame.
  if (frame_id == 0) {
    std::fprintf(stderr,
                 "cef stand-in: cef_standin_test_renderer_deliver_message "
                 "without a frame: CEF delivers every process message "
                 "through one\n");
    std::fflush(stderr);
    return 0;
  }
  return renderer->process->DeliverProcessMessage(browser_id, frame_id, source,
                                                  delivered);
}

// Writes one of the two strings: value when the script succeeded, exception when it didn't. The
// other keeps its old content, so look at the return value first. Null arguments give 0 with both
// untouched.
int cef_standin_test_renderer_run(cef_standin_test_renderer_t* renderer,
                                  int64 frame_id, const cef_string_t* code,
                                  const cef_string_t* url, cef_string_t* value,
                                  cef_string_t* exception) {
  if (!renderer || !code || !url) return 0;
  const cef_standin::ScriptResult result = renderer->process->RunScript(
      frame_id, CefString(code).ToString16(), CefString(url).ToString());
  SetString(result.ok ? result.value : result.exception,
            result.ok ? value : exception);
  return result.ok;
}

// Counts from the renderer's creation and is never reset, so compare two readings: 3 before a step
// and 5 after it mean two sends.
int64 cef_standin_test_renderer_messages_sent(
    cef_standin_test_renderer_t* renderer) {
  return renderer ? renderer->sink.messages() : 0;
}

// The caller gets a reference of its own to release, or null before the first send. A null
// renderer leaves the out parameters unwritten.
cef_process_message_t* cef_standin_test_renderer_last_message(
    cef_standin_test_renderer_t* renderer, int* browser_id, int64* frame_id,
    cef_process_id_t* target) {
  if (!renderer) return nullptr;
  return CefProcessMessageCppToC::Wrap(
      renderer->sink.last(browser_id, frame_id, target));
}

int cef_standin_test_renderer_define_engine_natives(
    cef_standin_test_renderer_t* renderer, int64 frame_id) {
  if (!renderer) return 0;
  CefRefPtr<CefFrame> frame = renderer->process->FrameForTesting(frame_id);
  CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
  // Enter comes last in the condition, so every early return happens with no context entered, and
  // the single Exit below matches the one successful Enter.
  if (!context || !context->IsValid() || !context->Enter()) return 0;
  JSContext* cx = cef_standin::EngineJSContext();
  // The global is that of the context just entered, so another context needs its own call. It is
  // rooted because defining functions can allocate and so start a collection.
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  // The 4 and the 1 only set each function's length property; calls with more or fewer arguments
  // still get through.
  const bool defined =
      global &&
      JS_DefineFunction(cx, global, "empty_native", EmptyNative, 4, 0) &&
      JS_DefineFunction(cx, global, "read_string_once", ReadStringOnce, 1, 0);
  context->Exit();
  return defined;
}
