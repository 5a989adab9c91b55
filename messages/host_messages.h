// The process messages that a renderer process sends to the host browser
// process: their names and the layout of their argument lists. Every sender
// builds its messages from these constants.
//
// All messages go to PID_BROWSER and expect no answer. Argument lists are
// filled from index 0 upward without gaps.
#ifndef PELLUCID_MESSAGES_HOST_MESSAGES_H_
#define PELLUCID_MESSAGES_HOST_MESSAGES_H_

#include <cstddef>

namespace pellucid {
namespace messages {

// "cef_notify_is_ready": the page is ready. Empty argument list.
inline constexpr char kNotifyIsReady[] = "cef_notify_is_ready";

// "cef_notify_on_property_change": a property of the page changed, or the
// memory report (then the property name is kVirtualMemoryCheck).
//   [kPropertyNameIndex]  string: the property name
//   [kPropertyValueIndex] int, bool, double or string: the value; absent
//                         when the value is of none of these kinds
inline constexpr char kNotifyOnPropertyChange[] =
    "cef_notify_on_property_change";
inline constexpr size_t kPropertyNameIndex = 0;
inline constexpr size_t kPropertyValueIndex = 1;

// The property name reserved for the memory report. Its value is an int:
// the bytes of virtual address space the renderer process uses.
inline constexpr char kVirtualMemoryCheck[] = "virtual_memory_check";

// "cef_execute_command": a command for the host.
//   [kCommandIndex] string: the command
inline constexpr char kExecuteCommand[] = "cef_execute_command";
inline constexpr size_t kCommandIndex = 0;

// "cef_apply_auto_size": four integers for the host, in the script's order,
// at indices 0 to kAutoSizeValueCount - 1.
inline constexpr char kApplyAutoSize[] = "cef_apply_auto_size";
inline constexpr size_t kAutoSizeValueCount = 4;

// "cef_prepare_renderer": the renderer is about to be used.
//   [kProcessIdIndex] int: the renderer's process id, its 32 bits as signed
inline constexpr char kPrepareRenderer[] = "cef_prepare_renderer";
inline constexpr size_t kProcessIdIndex = 0;

// "ClientRenderer.FocusedNodeChanged": the focused node's editability
// changed.
//   [kEditableIndex] bool: whether the newly focused node is editable; false
//                    when focus left every node
inline constexpr char kFocusedNodeChanged[] =
    "ClientRenderer.FocusedNodeChanged";
inline constexpr size_t kEditableIndex = 0;

}  // namespace messages
}  // namespace pellucid

#endif  // PELLUCID_MESSAGES_HOST_MESSAGES_H_
