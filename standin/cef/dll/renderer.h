// The renderer that the stand-in libcef.dll plays for the application's
// render process handler, without a script engine: a browser with its main
// frame "main", one script context, and the steps of a script file, each
// event in CEF's order, with the tasks it posts run after it:
//   on_browser_created;
//   on_context_created, then get_load_handler as the document loads, after
//   which the global's members are recorded;
//   the steps, in order:
//     case <JSON text>              records "case <JSON text>"
//     call <name> <n> <value>...    calls the global's function <name> as
//                                   the page would, with n arguments
//     keep <name>                   the page keeps the global's <name>
//     reload                        the document goes (on_context_released)
//                                   and a new one comes (on_context_created)
//     call-kept <name> <n> <value>...  calls the kept <name>, whose context
//                                   may be gone
//     uncaught <message>            on_uncaught_exception, with an empty
//                                   stack trace
//     focus editable|non-editable|none frame|no-frame
//                                   on_focused_node_changed, with that
//                                   node (none: null) and the main frame or
//                                   no frame
//     reply <name> <n> <entry>...   on_process_message_received: a message
//                                   from the browser process through the
//                                   main frame
//     reply-shared <name> <bytes>   the same, with the bytes (hexadecimal)
//                                   in shared memory and no argument list
//   on_context_released, then on_browser_destroyed.
//
// Names and strings are hexadecimal UTF-16 code units, four digits each.
// Values: undefined, null, true, false, int:<decimal> (an int or a uint as
// V8 types it), double:<the 16 hexadecimal digits of its bits>,
// string:<units>, object:<n> followed by n pairs key:<units> <value>,
// array:<n> followed by n values, function:<units> (a function of the
// page, whose calls are recorded). Entries: null, bool:0|1, int:<decimal>,
// double:<bits>, string:<units>.
//
// What it saw goes into the trace, one line each:
//   global {"name":"...","attributes":N,"function":true|false}
//   case ...
//   message {...}            (browser.h: every message the product sent)
//   returned {...} | threw "..."   (each call's outcome)
//   callback {"function":"...","args":[...]}   (a page function called)
//   handled yes|no           (each reply)
//   load_handler yes|none    (each document)
//   context_released         (before on_context_released)
#ifndef PELLUCID_STANDIN_CEF_DLL_RENDERER_H_
#define PELLUCID_STANDIN_CEF_DLL_RENDERER_H_

#include <cstring>  // before CEF's headers, whose strings use strlen
#include <string>

#include "include/capi/cef_render_process_handler_capi.h"

namespace cef_dll {

// Plays the script at `path` for `handler`. False, with the reason on
// stderr, when the script can't be read; nothing is played then.
bool PlayRenderer(cef_render_process_handler_t* handler,
                  const std::wstring& path);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_RENDERER_H_
