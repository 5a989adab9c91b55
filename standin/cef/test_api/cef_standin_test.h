/* The test interface of the stand-in libcef.so: what a test, a benchmark or
   a tool needs to drive the simulated renderer in its own process, which a
   real libcef doesn't offer. Everything else goes through CEF's C API, as
   with a real libcef: the application object crosses as a cef_app_t (the
   wrapper's CefAppCppToC), and every callback, V8 value, frame and message
   reaches the product through both sides of CEF's glue.

   libcef.so exports these functions beside CEF's C API (libcef.map); every
   name starts with cef_standin_test_. C only, so that nothing of the
   stand-in's C++ classes crosses. Call them on the thread that made the
   renderer, which plays CEF's renderer thread. */
#ifndef CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_H_
#define CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_H_

#include "include/capi/cef_app_capi.h"
#include "include/capi/cef_command_line_capi.h"
#include "include/capi/cef_process_message_capi.h"
#include "include/capi/cef_scheme_capi.h"
#include "include/internal/cef_export.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
   The simulated renderer. */

/* What leaves a renderer, as CEF's browser process would receive it. The
   client owns the structure and keeps it alive while it is the renderer's
   sink (cef_standin_test_renderer_set_sink). Called on the renderer thread,
   from inside the call that caused it. */
typedef struct _cef_standin_test_sink_t {
  /* `message` was sent to `target` through the frame `frame_id` of browser
     `browser_id`: a new reference, for the sink to release; read-only. */
  void(CEF_CALLBACK* on_process_message_sent)(
      struct _cef_standin_test_sink_t* self, int browser_id, int64 frame_id,
      cef_process_id_t target, struct _cef_process_message_t* message);
  /* A line of a frame's console output (console.log and kin). */
  void(CEF_CALLBACK* on_console_message)(struct _cef_standin_test_sink_t* self,
                                         int browser_id, int64 frame_id,
                                         const cef_string_t* text);
  /* An exception that no script caught, with its message. */
  void(CEF_CALLBACK* on_uncaught_exception)(
      struct _cef_standin_test_sink_t* self, int browser_id, int64 frame_id,
      const cef_string_t* message);
} cef_standin_test_sink_t;

/* A simulated renderer process of an application object, whose process
   messages are counted; the last one is kept. Frame identifiers are
   positive; where a call takes a frame that may be absent, 0 means none. */
typedef struct _cef_standin_test_renderer_t cef_standin_test_renderer_t;

/* Starts a renderer process of `app` as CEF starts one: its custom schemes
   registered, its render process handler fetched and told that WebKit is
   initialised. Keeps a reference to `app` until it is destroyed. Null when
   this thread already has a renderer or `app` is null. */
CEF_EXPORT cef_standin_test_renderer_t* cef_standin_test_renderer_create(
    cef_app_t* app);

/* As cef_standin_test_renderer_create, for a renderer whose command line is
   `command_line` (CEF's switches, such as "uncaught-exception-stack-size",
   as the browser process passes them). Takes the caller's reference to
   `command_line`; null: the process's own command line. */
CEF_EXPORT cef_standin_test_renderer_t*
cef_standin_test_renderer_create_with_command_line(
    cef_app_t* app, cef_command_line_t* command_line);

/* Ends the renderer: its browsers are destroyed (their contexts released)
   and the application object let go. */
CEF_EXPORT void cef_standin_test_renderer_destroy(
    cef_standin_test_renderer_t* renderer);

/* From now on everything that leaves the renderer also goes to `sink`
   (null: to no sink). Counting and the last message go on either way. */
CEF_EXPORT void cef_standin_test_renderer_set_sink(
    cef_standin_test_renderer_t* renderer, cef_standin_test_sink_t* sink);

/* A browser `browser_id` whose main frame `frame_id` ("main") is at `url`,
   with a document (OnBrowserCreated, then OnContextCreated). 1 on success,
   0 when an identifier is taken or not valid. */
CEF_EXPORT int cef_standin_test_renderer_open_page(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    const cef_string_t* url);

/* A browser `browser_id` without frames (OnBrowserCreated). 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_add_browser(
    cef_standin_test_renderer_t* renderer, int browser_id);

/* A frame `frame_id` named `name` at `url` in browser `browser_id`, a child
   of `parent_frame_id` (0: the browser's main frame), without a document
   yet, as when an iframe starts to load. 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_add_frame(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    int64 parent_frame_id, const cef_string_t* name, const cef_string_t* url);

/* A new document in the frame `frame_id`, its first or after a reload: the
   old one's context, if any, is released (OnContextReleased), a new one
   created (OnContextCreated). 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_reload(
    cef_standin_test_renderer_t* renderer, int64 frame_id);

/* The document of `frame_id` goes and leaves no other (OnContextReleased);
   its context is no longer valid. 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_release_context(
    cef_standin_test_renderer_t* renderer, int64 frame_id);

/* The frame `frame_id` and its children are removed from their page, as a
   removed iframe is: their contexts are released, the frames become
   invalid and drop what is sent through them. 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_detach_frame(
    cef_standin_test_renderer_t* renderer, int64 frame_id);

/* The browser `browser_id` is closed: its contexts are released, its frames
   detached, then OnBrowserDestroyed. 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_destroy_browser(
    cef_standin_test_renderer_t* renderer, int browser_id);

/* Runs `code` in the document of `frame_id` as the script `url`, then the
   promise jobs it queued. 1 when it completed, with its completion value as
   a string in `value` (when not null); 0 when it threw or there is no such
   document, with the exception's text in `exception` (when not null). */
CEF_EXPORT int cef_standin_test_renderer_run(
    cef_standin_test_renderer_t* renderer, int64 frame_id,
    const cef_string_t* code, const cef_string_t* url, cef_string_t* value,
    cef_string_t* exception);

/* The focus moves in browser `browser_id` (OnFocusedNodeChanged), to an
   element of the frame `frame_id` (0: CEF passes no frame) that `element`
   describes as a start tag ("<input type=text>", "<button>",
   "<div contenteditable>"; null: focus left every node, CEF passes no
   node). The node is valid during the callback only. 1 on success; 0 with
   the reason in `error` (when not null). */
CEF_EXPORT int cef_standin_test_renderer_change_focus(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    const cef_string_t* element, cef_string_t* error);

/* Delivers `message` from `source` to the render process handler through
   the frame `frame_id` of browser `browser_id`, as OnProcessMessageReceived,
   then runs the promise jobs it queued. The caller's reference to `message`
   passes to the call. 1 when the handler handled it; 0 when it did not, or
   there is no such browser or frame. CEF delivers every message through a
   frame (its glue drops one without a frame before the handler sees it):
   frame 0 is refused, and says so on stderr. */
CEF_EXPORT int cef_standin_test_renderer_deliver_message(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    cef_process_id_t source, struct _cef_process_message_t* message);

/* The number of process messages the renderer has sent. */
CEF_EXPORT int64 cef_standin_test_renderer_messages_sent(
    cef_standin_test_renderer_t* renderer);

/* The last process message the renderer sent (a new reference, for the
   caller to wrap), with the browser and frame it went through and its
   target process; null when none was sent. */
CEF_EXPORT cef_process_message_t* cef_standin_test_renderer_last_message(
    cef_standin_test_renderer_t* renderer, int* browser_id, int64* frame_id,
    cef_process_id_t* target);

/* Puts two functions of the script engine itself on the global of the
   document of `frame_id`, the baselines of benchmarks: `empty_native`
   returns at once whatever it is passed, and `read_string_once(s)` copies
   the characters of the string s once. 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_define_engine_natives(
    cef_standin_test_renderer_t* renderer, int64 frame_id);

/* ---------------------------------------------------------------------------
   A context without the script engine, for code that must run where the
   engine can't start (below 2 GiB of address space the engine's own
   reservation doesn't fit). */

typedef struct _cef_standin_test_engineless_context_t
    cef_standin_test_engineless_context_t;

/* Until it is ended, CefV8Context::GetCurrentContext on this thread, which
   has no renderer, gives a valid context of browser 1 and its main frame 1
   that has no global and can't be entered; what is sent through the frame
   goes to `sink` (which may be null; it must outlive the context). The
   thread is CEF's renderer thread meanwhile (CefCurrentlyOn(TID_RENDERER));
   what is posted to it runs when the context ends. Null when a thread has a
   renderer or such a context already. */
CEF_EXPORT cef_standin_test_engineless_context_t*
cef_standin_test_engineless_context_begin(cef_standin_test_sink_t* sink);

/* GetCurrentContext gives nothing again; the context is no longer valid. */
CEF_EXPORT void cef_standin_test_engineless_context_end(
    cef_standin_test_engineless_context_t* context);

/* ---------------------------------------------------------------------------
   The scheme registrar that CEF hands to CefApp::OnRegisterCustomSchemes. */

typedef struct _cef_standin_test_scheme_registrar_t
    cef_standin_test_scheme_registrar_t;

/* A registrar that accepts a scheme name once and refuses an empty name and
   a name registered before, as CEF's does; or, when `refuse_all`, refuses
   every registration, as when the schemes are registered already. */
CEF_EXPORT cef_standin_test_scheme_registrar_t*
cef_standin_test_scheme_registrar_create(int refuse_all);

/* The registrar as CEF passes it to OnRegisterCustomSchemes: libcef's, valid
   until the registrar is destroyed (its `del` is null). */
CEF_EXPORT struct _cef_scheme_registrar_t*
cef_standin_test_scheme_registrar_get(
    cef_standin_test_scheme_registrar_t* registrar);

/* The number of AddCustomScheme calls made, refused ones included. */
CEF_EXPORT size_t cef_standin_test_scheme_registrar_count(
    cef_standin_test_scheme_registrar_t* registrar);

/* The call `index` in the order made: its scheme name and options, and 1
   when it was accepted, 0 when it was refused; -1 when there is no such
   call. */
CEF_EXPORT int cef_standin_test_scheme_registrar_registration(
    cef_standin_test_scheme_registrar_t* registrar, size_t index,
    cef_string_t* name, int* options);

CEF_EXPORT void cef_standin_test_scheme_registrar_destroy(
    cef_standin_test_scheme_registrar_t* registrar);

/* ---------------------------------------------------------------------------
   For the reliability runs (reliability_test_api.cc): the renderer's
   channel, and the script engine's memory and start-up. */

/* The exit code of a sub-process whose channel broke before the browser
   process ended it (or that had none). */
enum { CEF_STANDIN_TEST_EXIT_NO_BROWSER_PROCESS = 70 };

/* Runs a renderer sub-process of `app` against the simulated browser process
   at the other end of the stream socket `fd`, as CefExecuteProcess runs one
   started with --standin-channel=FD, until the browser process ends it or
   the channel breaks, and returns the exit code the end request chose (or
   CEF_STANDIN_TEST_EXIT_NO_BROWSER_PROCESS). Takes ownership of `fd` and of
   the reference to `app`; -1 when `app` is null. A thread runs one renderer
   at a time, whichever way it was made. */
CEF_EXPORT int cef_standin_test_run_channel_renderer(cef_app_t* app, int fd);

/* From now on a renderer that ends leaves its script engine's context,
   started, to the next renderer of its thread: a process that runs one
   short renderer after another (a fuzzer) starts the engine once. */
CEF_EXPORT void cef_standin_test_keep_script_engine(void);

/* The bytes the script engine of this thread's renderer has in its
   collected heap (what its collector counts); 0 when the thread has no
   renderer. */
CEF_EXPORT size_t cef_standin_test_script_heap_bytes(void);

#ifdef __cplusplus
}
#endif

#endif  /* CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_H_ */
