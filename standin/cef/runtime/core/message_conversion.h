// CEF's process messages and the channel's, both ways: the name, and the
// argument list (every value type the channel carries; the others become
// null) or the shared memory region of a message built with
// CefSharedProcessMessageBuilder. For both ends of the channel: the
// renderer's (channel_client.cc) and the simulated browser process's.
//
// Call from the thread that uses the messages.
#ifndef CEF_STANDIN_RUNTIME_CORE_MESSAGE_CONVERSION_H_
#define CEF_STANDIN_RUNTIME_CORE_MESSAGE_CONVERSION_H_

#include "include/cef_process_message.h"
#include "wire/wire_format.h"

namespace cef_standin {

// Fills `out` from `message` (not null): its name, and its arguments or, for
// a shared-memory message, its region (shared with the message, no copy).
// Reuses the storage of `out`. False when the arguments nest deeper than the
// channel carries, or when the message has neither arguments nor a region
// of the stand-in's.
bool ToChannelMessage(CefRefPtr<CefProcessMessage> message,
                      wire::ProcessMessage* out);

// The CefProcessMessage of `message`: a shared-memory message over its
// region when it has one (GetArgumentList() null), a writable message with
// its arguments otherwise. Null for an empty name.
CefRefPtr<CefProcessMessage> ToCefMessage(const wire::ProcessMessage& message);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_MESSAGE_CONVERSION_H_
