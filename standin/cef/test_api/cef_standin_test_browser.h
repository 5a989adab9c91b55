/* The browser half of the stand-in libcef.so's test interface: what a
   simulated browser process (pellucid-host) needs of libcef that a real
   libcef doesn't offer: starting a sub-process with the channel, the
   requests that play a page's life and a user in it, the virtual clock,
   and the reports of console lines, exceptions, fetches and new frames.

   Everything CEF's API has goes through it, as with a real libcef: the
   client crosses as a cef_client_t (the wrapper's CefClientCppToC); every
   process message that the renderer sends reaches the client's
   OnProcessMessageReceived(browser, frame, PID_RENDERER, message) through
   both sides of CEF's glue, and what the client sends through those frames
   (CEF's browser-side router among it) goes to the renderer; the client's
   tasks on TID_UI run while the process waits.

   Messages in the reports (and a message the caller delivers) are in the
   channel's encoding: the bytes of one frame of wire/wire_format.h, of type
   kProcessMessageSent, or kSharedMessageSent with the region's bytes beside
   it. C only; every name starts with cef_standin_test_browser_. Call them
   on one thread, which plays CEF's TID_UI. */
#ifndef CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_BROWSER_H_
#define CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_BROWSER_H_

#include <stddef.h>
#include <stdint.h>

#include "include/capi/cef_client_capi.h"
#include "include/internal/cef_export.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The simulated browser process's end of one sub-process. */
typedef struct _cef_standin_test_browser_t cef_standin_test_browser_t;

/* What a report is. */
typedef enum {
  CEF_STANDIN_TEST_BROWSER_MESSAGE = 0, /* a process message to the host */
  CEF_STANDIN_TEST_BROWSER_CONSOLE = 1,
  CEF_STANDIN_TEST_BROWSER_EXCEPTION = 2, /* also a message that was lost */
  CEF_STANDIN_TEST_BROWSER_FRAME_CREATED = 3, /* for a page's <iframe> */
  CEF_STANDIN_TEST_BROWSER_FETCH = 4, /* what only the host answers */
} cef_standin_test_browser_event_kind_t;

/* A report, valid during the callback only. */
typedef struct _cef_standin_test_browser_event_t {
  cef_standin_test_browser_event_kind_t kind;
  int browser_id;
  int64 frame_id;
  /* MESSAGE: the message, encoded (see above). */
  const char* message;
  size_t message_size;
  const void* region;  /* a shared-memory message's bytes, or null */
  size_t region_size;
  /* CONSOLE, EXCEPTION: the text; FETCH: the request's body. UTF-16. */
  const char16* text;
  size_t text_length;
  int64 parent_frame_id; /* FRAME_CREATED */
  const char* name;      /* FRAME_CREATED: the iframe's name; FETCH: method */
  const char* url;       /* FRAME_CREATED, FETCH (UTF-8) */
  int fetch_status;      /* FETCH: the answer's status; 0: none answered */
} cef_standin_test_browser_event_t;

/* A fetch's answer, filled by the resource callback. */
typedef struct _cef_standin_test_browser_fetch_answer_t {
  int status;
  /* Name and value pairs, UTF-8, 2 * header_count strings; the body is
     UTF-16. Owned by the caller, read before the callback returns. */
  const char* const* headers;
  size_t header_count;
  const char16* body;
  size_t body_length;
} cef_standin_test_browser_fetch_answer_t;

/* The caller's side: every callback is optional (null). */
typedef struct _cef_standin_test_browser_handler_t {
  void* opaque;
  /* Each report, as it arrives, in arrival order. */
  void (*on_event)(void* opaque, const cef_standin_test_browser_event_t* e);
  /* A message the renderer could not send (too large for the channel):
     the browser and frame (new references, for the caller to wrap), its
     head (encoded, kDroppedMessageEntries entries) and why. Before its
     EXCEPTION report. */
  void (*on_message_dropped)(void* opaque, struct _cef_browser_t* browser,
                             struct _cef_frame_t* frame, const char* head,
                             size_t head_size, const char16* why,
                             size_t why_length);
  /* The result of a run_script request: whether it completed, and the
     exception's text when not. */
  void (*on_script_result)(void* opaque, uint32_t sequence, int completed,
                           const char16* exception, size_t exception_length);
  /* A page's fetch that only the host answers: 1 with `answer` filled, or
     0 for a network error. */
  int (*on_fetch)(void* opaque, int browser_id, int64 frame_id,
                  const char* method, const char* url, const char16* body,
                  size_t body_length,
                  cef_standin_test_browser_fetch_answer_t* answer);
  /* Each message the client sends the renderer through a frame, encoded,
     as it is sent. */
  void (*on_answer_sent)(void* opaque, int browser_id, int64 frame_id,
                         const char* message, size_t message_size,
                         const void* region, size_t region_size);
  /* Each line of the sub-process's stderr (and stdout), without the
     newline. Set: its stderr comes through a pipe. */
  void (*on_stderr_line)(void* opaque, const char* line, size_t size);
  /* Asked before each wait: 1, with `why` (UTF-8, NUL-terminated, at most
     `why_size` bytes) set, stops the run and kills the sub-process. */
  int (*stop_requested)(void* opaque, char* why, size_t why_size);
} cef_standin_test_browser_handler_t;

/* How the sub-process is started. */
typedef struct _cef_standin_test_browser_launch_t {
  /* Null or empty: CefSettings.browser_subprocess_path of CefInitialize. */
  const char* executable;
  const char* process_type; /* the "--type" switch's value; null: none */
  const char* const* environment; /* NAME=VALUE entries put in */
  size_t environment_count;
  int timeout_ms; /* start-up, a wait until idle, the end */
  int stop_fd;    /* readable once stop_requested would answer 1; or -1 */
} cef_standin_test_browser_launch_t;

/* A browser process for `client` (a reference is kept) that reports to
   `handler` (copied). */
CEF_EXPORT cef_standin_test_browser_t* cef_standin_test_browser_create(
    cef_client_t* client, const cef_standin_test_browser_handler_t* handler);

/* The messages the client is handed: only those named (`count` UTF-16
   names of `lengths`; none: all, as CEF hands a client all). The others are
   only reported, so that a page's traffic costs the simulator no
   conversion its client does not need. */
CEF_EXPORT void cef_standin_test_browser_set_client_messages(
    cef_standin_test_browser_t* process, const char16* const* names,
    const size_t* lengths, size_t count);

/* Kills a sub-process that still runs, and lets go of the client. */
CEF_EXPORT void cef_standin_test_browser_destroy(
    cef_standin_test_browser_t* process);

/* Starts the sub-process and waits for its start-up report. 0 when it could
   not be started or ended first (see error). */
CEF_EXPORT int cef_standin_test_browser_launch(
    cef_standin_test_browser_t* process,
    const cef_standin_test_browser_launch_t* launch);

/* The requests, in the order given: each is queued and returns its
   sequence number. `frame_id` < 0 where allowed (change_focus,
   send_message): through no frame (a message through none is refused, as
   CEF delivers every one through a frame). Strings are UTF-8 (char) or
   UTF-16 (char16, with their length). */
CEF_EXPORT uint32_t cef_standin_test_browser_create_browser(
    cef_standin_test_browser_t* process, int browser_id);
CEF_EXPORT uint32_t cef_standin_test_browser_destroy_browser(
    cef_standin_test_browser_t* process, int browser_id);
CEF_EXPORT uint32_t cef_standin_test_browser_create_frame(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    int64 parent_frame_id, const char* name, const char* url);
CEF_EXPORT uint32_t cef_standin_test_browser_create_context(
    cef_standin_test_browser_t* process, int64 frame_id);
CEF_EXPORT uint32_t cef_standin_test_browser_release_context(
    cef_standin_test_browser_t* process, int64 frame_id);
CEF_EXPORT uint32_t cef_standin_test_browser_run_script(
    cef_standin_test_browser_t* process, int64 frame_id, const char16* code,
    size_t code_length, const char* url);
CEF_EXPORT uint32_t cef_standin_test_browser_navigate(
    cef_standin_test_browser_t* process, int64 frame_id, const char* url);
CEF_EXPORT uint32_t cef_standin_test_browser_focus_element(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    const char16* selector, size_t selector_length);
/* `node`: wire::FocusNode; `description` for a described node. */
CEF_EXPORT uint32_t cef_standin_test_browser_change_focus(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    int node, const char* description);
/* `arguments`: `argument_count` UTF-16 strings of `argument_lengths`. */
CEF_EXPORT uint32_t cef_standin_test_browser_user_action(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    const char* action, const char16* selector, size_t selector_length,
    const char16* const* arguments, const size_t* argument_lengths,
    size_t argument_count);
CEF_EXPORT uint32_t cef_standin_test_browser_detach_frame(
    cef_standin_test_browser_t* process, int64 frame_id);
/* `message`: encoded, without a region. 0 (no request) when it is not one
   message. */
CEF_EXPORT uint32_t cef_standin_test_browser_send_message(
    cef_standin_test_browser_t* process, int browser_id, int64 frame_id,
    const char* message, size_t message_size);

/* Waits until the sub-process has done every request, the client has
   nothing left to send and no timer is set (the renderer's virtual clock
   moved on to each, at most cef_standin_test_browser_max_timer_runs()). 0
   on a failure. */
CEF_EXPORT int cef_standin_test_browser_wait_until_idle(
    cef_standin_test_browser_t* process);
/* Whether the last wait stopped at the most timers one wait runs. */
CEF_EXPORT int cef_standin_test_browser_timers_capped(
    cef_standin_test_browser_t* process);
CEF_EXPORT int cef_standin_test_browser_max_timer_runs(void);

/* Whether the request was refused, and why when the sub-process said
   (UTF-8, escaped for a terminal, empty when it did not say; valid until
   the next call). */
CEF_EXPORT int cef_standin_test_browser_refused(
    cef_standin_test_browser_t* process, uint32_t sequence);
CEF_EXPORT const char* cef_standin_test_browser_refusal_reason(
    cef_standin_test_browser_t* process, uint32_t sequence);

/* Asks the sub-process to end with `exit_code` once idle and waits for it.
   How it ended: `exited` 1 with its code, or 0 with the signal (`code` is
   128 + it). */
CEF_EXPORT void cef_standin_test_browser_end(
    cef_standin_test_browser_t* process, int exit_code, int* exited,
    int* code, int* signal);

/* The run failed (the error says how; valid until the next call), and
   whether by a wait past the timeout. */
CEF_EXPORT const char* cef_standin_test_browser_error(
    cef_standin_test_browser_t* process);
CEF_EXPORT int cef_standin_test_browser_hung(
    cef_standin_test_browser_t* process);

/* Problems that did not stop the run, in order; the index-th or null. */
CEF_EXPORT const char* cef_standin_test_browser_warning(
    cef_standin_test_browser_t* process, size_t index);

#ifdef __cplusplus
}
#endif

#endif /* CEF_STANDIN_TEST_API_CEF_STANDIN_TEST_BROWSER_H_ */
