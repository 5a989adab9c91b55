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
#include "include/capi/cef_process_message_capi.h"
#include "include/internal/cef_export.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A simulated renderer process of an application object, whose process
   messages are counted; the last one is kept. */
typedef struct _cef_standin_test_renderer_t cef_standin_test_renderer_t;

/* Starts a renderer process of `app` as CEF starts one: its custom schemes
   registered, its render process handler fetched and told that WebKit is
   initialised. Keeps a reference to `app` until it is destroyed. Null when
   this thread already has a renderer or `app` is null. */
CEF_EXPORT cef_standin_test_renderer_t* cef_standin_test_renderer_create(
    cef_app_t* app);

/* Ends the renderer: its browsers are destroyed (their contexts released)
   and the application object let go. */
CEF_EXPORT void cef_standin_test_renderer_destroy(
    cef_standin_test_renderer_t* renderer);

/* A browser `browser_id` whose main frame `frame_id` ("main") is at `url`,
   with a document (OnBrowserCreated, then OnContextCreated). 1 on success,
   0 when an identifier is taken or not valid. */
CEF_EXPORT int cef_standin_test_renderer_open_page(
    cef_standin_test_renderer_t* renderer, int browser_id, int64 frame_id,
    const cef_string_t* url);

/* A new document in the frame `frame_id`, as after a reload: the old one's
   context is released (OnContextReleased), a new one created
   (OnContextCreated). 1 on success. */
CEF_EXPORT int cef_standin_test_renderer_reload(
    cef_standin_test_renderer_t* renderer, int64 frame_id);

/* Runs `code` in the document of `frame_id` as the script `url`, then the
   promise jobs it queued. 1 when it completed, with its completion value as
   a string in `value` (when not null); 0 when it threw or there is no such
   document, with the exception's text in `exception` (when not null). */
CEF_EXPORT int cef_standin_test_renderer_run(
    cef_standin_test_renderer_t* renderer, int64 frame_id,
    const cef_string_t* code, const cef_string_t* url, cef_string_t* value,
    cef_string_t* exception);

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

#ifdef __cplusplus
}
#endif

#endif  /* CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_H_ */
