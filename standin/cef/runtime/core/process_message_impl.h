// The stand-in's CefProcessMessage: a name and an argument list. A message
// stays writable until the stand-in marks it sent; from then on it and its
// argument list (with everything nested in it) refuse changes.
//
// Not thread-safe: use from one thread at a time.
#ifndef CEF_STANDIN_RUNTIME_CORE_PROCESS_MESSAGE_IMPL_H_
#define CEF_STANDIN_RUNTIME_CORE_PROCESS_MESSAGE_IMPL_H_

#include "include/cef_process_message.h"

namespace cef_standin {

// Makes `message` read-only, as sending it does in CEF. Call when a message
// leaves the process. Does nothing for null or for a message that the
// stand-in did not create.
void MarkProcessMessageSent(CefRefPtr<CefProcessMessage> message);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_PROCESS_MESSAGE_IMPL_H_
