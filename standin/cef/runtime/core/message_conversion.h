// CEF's process messages and the channel's, both ways: the name, and the
// argument list (every value type the channel carries; the others become
// null) or the shared memory region of a message built with
// CefSharedProcessMessageBuilder. For both ends of the channel: the
// renderer's (channel_client.cc) and the simulated browser process's.
//
// Call from the thread that uses the messages.
#ifndef CEF_STANDIN_RUNTIME_CORE_MESSAGE_CONVERSION_H_
#define CEF_STANDIN_RUNTIME_CORE_MESSAGE_CONVERSION_H_

#include <cstdint>
#include <string>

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

// Appends the report of `message` (a kProcessMessageSent frame, as
// EncodeFrame makes it of what ToChannelMessage gives) to `out`, straight
// from the message's argument list, with no channel values made on the
// way: the renderer's report of every message it sends. False, with
// nothing appended, when the message has no argument list (a shared-memory
// message) or the channel can't carry it; ToChannelMessage and EncodeFrame
// then say which.
bool EncodeMessageReport(int browser_id, int64_t frame_id, uint8_t process,
                         CefRefPtr<CefProcessMessage> message,
                         std::string* out);

// The CefProcessMessage of `message`: a shared-memory message over its
// region when it has one (GetArgumentList() null), a writable message with
// its arguments otherwise. Null for an empty name.
CefRefPtr<CefProcessMessage> ToCefMessage(const wire::ProcessMessage& message);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_MESSAGE_CONVERSION_H_
