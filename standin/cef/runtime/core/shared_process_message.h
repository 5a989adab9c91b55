// The stand-in's shared-memory process messages:
// CefSharedProcessMessageBuilder, CefSharedMemoryRegion and the
// CefProcessMessage that Build() makes.
//
// A builder owns a writable region of shared memory (a memfd,
// wire::SharedMemory). Build() seals it and hands it to the message: the
// message's region is a read-only mapping of the same memfd (the builder's
// writable mapping is gone by then), so the bytes that any process reads are
// the ones written before Build(), and nobody can change them afterwards.
// Build() invalidates the builder, as CEF's header says: IsValid() false,
// Size() 0, Memory() and Build() null from then on.
//
// CefSharedProcessMessageBuilder::Create never returns null (CEF's message
// router asks IsValid() of what it gets). A builder that can't be had is
// invalid and says why on stderr: an empty name, a size of 0 or of more than
// wire::kMaxSharedMemorySize, memory that the system won't give.
//
// The message, as CEF has it: GetArgumentList() null, GetSharedMemoryRegion()
// the region (the same object every call), Copy() null. It is valid and
// read-only (there is nothing in it to change). Sending it keeps it readable,
// as the stand-in keeps every sent message.
//
// A builder is used from one thread at a time. Messages and regions may be
// read from any thread; a region's Memory() lives as long as the region.
#ifndef CEF_STANDIN_RUNTIME_CORE_SHARED_PROCESS_MESSAGE_H_
#define CEF_STANDIN_RUNTIME_CORE_SHARED_PROCESS_MESSAGE_H_

#include <memory>

#include "include/cef_process_message.h"
#include "include/cef_shared_memory_region.h"
#include "include/cef_shared_process_message_builder.h"
#include "wire/shared_memory.h"

namespace cef_standin {

// The region of a shared-memory message made by the stand-in; null for any
// other message.
std::shared_ptr<const wire::SharedMemory> SharedMemoryOf(
    CefRefPtr<CefProcessMessage> message);

// A shared-memory message named `name` over `memory`, a sealed region (one
// that arrived from another process). Null for an empty name or a region
// that is null or not sealed.
CefRefPtr<CefProcessMessage> CreateSharedProcessMessage(
    const CefString& name, std::shared_ptr<const wire::SharedMemory> memory);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_SHARED_PROCESS_MESSAGE_H_
