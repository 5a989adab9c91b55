// The stand-in's CefProcessMessage: a name and an argument list. A message
// stays writable until the stand-in marks it received or takes it to send;
// from then on the message that has its contents, and its argument list
// (with everything nested in it), refuse changes.
//
// Not thread-safe: use from one thread at a time.
#ifndef CEF_STANDIN_RUNTIME_CORE_PROCESS_MESSAGE_IMPL_H_
#define CEF_STANDIN_RUNTIME_CORE_PROCESS_MESSAGE_IMPL_H_

#include "include/cef_process_message.h"

namespace cef_standin {

// Makes `message` read-only, as CEF hands a received message to its
// handler. Does nothing for null or for a message that the stand-in did not
// create.
void MarkProcessMessageSent(CefRefPtr<CefProcessMessage> message);

// Sends `message` as CEF's SendProcessMessage does: its contents (name and
// argument list) move into a new read-only message, which is returned for
// delivery, and `message` is invalidated (IsValid() is false, and it has no
// name, list or copy any more), so that a sender that still uses what it
// sent sees what it would see with CEF. A message that the stand-in did not
// create (a shared-memory one) is only made read-only, and returned as it
// is. Null for null, or for a message already sent.
CefRefPtr<CefProcessMessage> TakeSentProcessMessage(
    CefRefPtr<CefProcessMessage> message);

// The name of `message` as the message holds it, for a message that the
// stand-in created (GetName's copy left out, as a report of every sent
// message would make it); null for any other: ask GetName.
const CefString* ProcessMessageNameOf(CefProcessMessage* message);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_PROCESS_MESSAGE_IMPL_H_
