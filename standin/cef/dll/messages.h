// Process messages and their argument lists in the stand-in libcef.dll
// (cef_process_message_t, cef_list_value_t), and their entries as the
// reports write them.
#ifndef PELLUCID_STANDIN_CEF_DLL_MESSAGES_H_
#define PELLUCID_STANDIN_CEF_DLL_MESSAGES_H_

#include <cstring>  // before CEF's headers, whose strings use strlen
#include <string>
#include <vector>

#include "include/capi/cef_process_message_capi.h"
#include "include/capi/cef_values_capi.h"

namespace cef_dll {

// One entry of an argument list: null, bool, int, double or string (the
// kinds a process message carries here; others are refused loudly).
struct Entry {
  cef_value_type_t type = VTYPE_NULL;
  bool bool_value = false;
  int int_value = 0;
  double double_value = 0;
  std::wstring string_value;
};

// A new message with one reference for the caller, its list filled with
// `entries`.
cef_process_message_t* NewProcessMessage(const std::wstring& name,
                                         const std::vector<Entry>& entries);

// A message that carries `bytes` in shared memory and no argument list, as
// CefSharedProcessMessageBuilder makes them; one reference for the caller.
cef_process_message_t* NewSharedMemoryMessage(const std::wstring& name,
                                              const std::string& bytes);

// The name and entries of `message`, which the stand-in made.
std::wstring MessageName(cef_process_message_t* message);
std::vector<Entry> MessageEntries(cef_process_message_t* message);

// After it was sent: read-only, and no longer valid, as CEF's are.
void MarkSent(cef_process_message_t* message);

// `entries` as JSON, as pellucid-host prints them: [{"int":1},
// {"double":"NaN"}, {"string":"a\u00e9"}, {"null":null}, ...].
std::string EntriesJson(const std::vector<Entry>& entries);
std::string EntryJson(const Entry& entry);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_MESSAGES_H_
