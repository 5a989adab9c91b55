// CEF's values and the channel's, both ways: what crosses the channel
// between the simulated browser process and a sub-process. Both ends use
// it: the renderer's channel client and the host's browser side.
#ifndef CEF_STANDIN_RUNTIME_CHANNEL_WIRE_VALUES_H_
#define CEF_STANDIN_RUNTIME_CHANNEL_WIRE_VALUES_H_

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "wire/wire_format.h"

namespace cef_standin {

// Appends `list`'s entries to `out`, nested lists and dictionaries at most
// channel::kMaxValueDepth deep (counting from `depth`); false when they are
// nested deeper or `list` is null. Types the channel does not carry become
// nulls.
bool ToWire(CefRefPtr<CefListValue> list, int depth, channel::ListValue* out);

// Sets `values` into `list` from index 0.
void FillCefList(const channel::ListValue& values,
                 CefRefPtr<CefListValue> list);
CefRefPtr<CefListValue> ToCefList(const channel::ListValue& values);

// A process message as the channel carries it, and back; null for an empty
// name.
bool ToWireMessage(CefRefPtr<CefProcessMessage> message,
                   channel::ProcessMessage* out);
CefRefPtr<CefProcessMessage> ToCefMessage(
    const channel::ProcessMessage& message);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CHANNEL_WIRE_VALUES_H_
