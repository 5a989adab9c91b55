#include "messages.h"

#include <cmath>
#include <cstdio>

#include "objects.h"
#include "strings.h"
#include "trace.h"
#include "unimplemented_members.h"

namespace cef_dll {
namespace {

struct ListObject {
  cef_list_value_t api;
  std::vector<Entry> entries;
  bool read_only = false;
};

struct MessageObject {
  cef_process_message_t api;
  std::wstring name;
  cef_list_value_t* arguments;  // one reference, the message's own; or null
  cef_shared_memory_region_t* region = nullptr;  // likewise
  bool sent = false;
};

struct RegionObject {
  cef_shared_memory_region_t api;
  std::string bytes;
};

ListObject& List(cef_list_value_t* self) {
  return *reinterpret_cast<ListObject*>(self);
}

MessageObject& Message(cef_process_message_t* self) {
  return *reinterpret_cast<MessageObject*>(self);
}

const Entry* At(cef_list_value_t* self, size_t index) {
  if (!IsLive(&self->base, "cef_list_value_t getter")) return nullptr;
  const ListObject& list = List(self);
  return index < list.entries.size() ? &list.entries[index] : nullptr;
}

// Sets entry `index`, growing the list with nulls as CEF's does.
int Set(cef_list_value_t* self, size_t index, Entry entry) {
  if (!IsLive(&self->base, "cef_list_value_t setter")) return 0;
  ListObject& list = List(self);
  if (list.read_only) return 0;
  if (index >= list.entries.size()) list.entries.resize(index + 1);
  list.entries[index] = std::move(entry);
  return 1;
}

int CEF_CALLBACK ListIsValid(cef_list_value_t* self) {
  return IsLive(&self->base, "cef_list_value_t::is_valid");
}
int CEF_CALLBACK ListIsOwned(cef_list_value_t* self) { return 1; }
int CEF_CALLBACK ListIsReadOnly(cef_list_value_t* self) {
  return List(self).read_only;
}
int CEF_CALLBACK ListIsSame(cef_list_value_t* self, cef_list_value_t* that) {
  const bool same = self == that;
  Drop(that);
  return same;
}
int CEF_CALLBACK ListSetSize(cef_list_value_t* self, size_t size) {
  if (List(self).read_only) return 0;
  List(self).entries.resize(size);
  return 1;
}
size_t CEF_CALLBACK ListGetSize(cef_list_value_t* self) {
  return IsLive(&self->base, "cef_list_value_t::get_size")
             ? List(self).entries.size()
             : 0;
}
int CEF_CALLBACK ListClear(cef_list_value_t* self) {
  if (List(self).read_only) return 0;
  List(self).entries.clear();
  return 1;
}
int CEF_CALLBACK ListRemove(cef_list_value_t* self, size_t index) {
  ListObject& list = List(self);
  if (list.read_only || index >= list.entries.size()) return 0;
  list.entries.erase(list.entries.begin() + static_cast<ptrdiff_t>(index));
  return 1;
}
cef_value_type_t CEF_CALLBACK ListGetType(cef_list_value_t* self,
                                          size_t index) {
  const Entry* entry = At(self, index);
  return entry ? entry->type : VTYPE_INVALID;
}
int CEF_CALLBACK ListGetBool(cef_list_value_t* self, size_t index) {
  const Entry* entry = At(self, index);
  return entry && entry->type == VTYPE_BOOL && entry->bool_value;
}
int CEF_CALLBACK ListGetInt(cef_list_value_t* self, size_t index) {
  const Entry* entry = At(self, index);
  return entry && entry->type == VTYPE_INT ? entry->int_value : 0;
}
double CEF_CALLBACK ListGetDouble(cef_list_value_t* self, size_t index) {
  const Entry* entry = At(self, index);
  if (!entry) return 0;
  // CEF's lists read an int as a double too.
  if (entry->type == VTYPE_INT) return entry->int_value;
  return entry->type == VTYPE_DOUBLE ? entry->double_value : 0;
}
cef_string_userfree_t CEF_CALLBACK ListGetString(cef_list_value_t* self,
                                                 size_t index) {
  const Entry* entry = At(self, index);
  if (!entry || entry->type != VTYPE_STRING || entry->string_value.empty())
    return nullptr;
  return NewUserFreeString(entry->string_value);
}
int CEF_CALLBACK ListSetNull(cef_list_value_t* self, size_t index) {
  return Set(self, index, Entry());
}
int CEF_CALLBACK ListSetBool(cef_list_value_t* self, size_t index,
                             int value) {
  Entry entry;
  entry.type = VTYPE_BOOL;
  entry.bool_value = value != 0;
  return Set(self, index, entry);
}
int CEF_CALLBACK ListSetInt(cef_list_value_t* self, size_t index, int value) {
  Entry entry;
  entry.type = VTYPE_INT;
  entry.int_value = value;
  return Set(self, index, entry);
}
int CEF_CALLBACK ListSetDouble(cef_list_value_t* self, size_t index,
                               double value) {
  Entry entry;
  entry.type = VTYPE_DOUBLE;
  entry.double_value = value;
  return Set(self, index, entry);
}
int CEF_CALLBACK ListSetString(cef_list_value_t* self, size_t index,
                               const cef_string_t* value) {
  Entry entry;
  entry.type = VTYPE_STRING;
  entry.string_value = ToWide(value);
  return Set(self, index, entry);
}

cef_list_value_t* NewList(const std::vector<Entry>& entries,
                          const std::wstring& message_name) {
  auto* list = new ListObject();
  FillUnimplemented(&list->api);
  InitObject(&list->api, "cef_list_value_t",
             "of message " + ToUtf8(message_name));
  list->entries = entries;
  cef_list_value_t& api = list->api;
  api.is_valid = ListIsValid;
  api.is_owned = ListIsOwned;
  api.is_read_only = ListIsReadOnly;
  api.is_same = ListIsSame;
  api.set_size = ListSetSize;
  api.get_size = ListGetSize;
  api.clear = ListClear;
  api.remove = ListRemove;
  api.get_type = ListGetType;
  api.get_bool = ListGetBool;
  api.get_int = ListGetInt;
  api.get_double = ListGetDouble;
  api.get_string = ListGetString;
  api.set_null = ListSetNull;
  api.set_bool = ListSetBool;
  api.set_int = ListSetInt;
  api.set_double = ListSetDouble;
  api.set_string = ListSetString;
  return &api;
}

int CEF_CALLBACK MessageIsValid(cef_process_message_t* self) {
  return IsLive(&self->base, "cef_process_message_t::is_valid") &&
         !Message(self).sent;
}
int CEF_CALLBACK MessageIsReadOnly(cef_process_message_t* self) {
  return Message(self).sent;
}
cef_string_userfree_t CEF_CALLBACK MessageGetName(
    cef_process_message_t* self) {
  if (!IsLive(&self->base, "cef_process_message_t::get_name")) return nullptr;
  return NewUserFreeString(Message(self).name);
}
cef_list_value_t* CEF_CALLBACK MessageGetArgumentList(
    cef_process_message_t* self) {
  if (!IsLive(&self->base, "cef_process_message_t::get_argument_list"))
    return nullptr;
  return Share(Message(self).arguments);
}
cef_shared_memory_region_t* CEF_CALLBACK MessageGetSharedMemoryRegion(
    cef_process_message_t* self) {
  if (!IsLive(&self->base, "cef_process_message_t::get_shared_memory_region"))
    return nullptr;
  return Share(Message(self).region);
}

RegionObject& Region(cef_shared_memory_region_t* self) {
  return *reinterpret_cast<RegionObject*>(self);
}
int CEF_CALLBACK RegionIsValid(cef_shared_memory_region_t* self) {
  return IsLive(&self->base, "cef_shared_memory_region_t::is_valid");
}
size_t CEF_CALLBACK RegionSize(cef_shared_memory_region_t* self) {
  return Region(self).bytes.size();
}
const void* CEF_CALLBACK RegionMemory(cef_shared_memory_region_t* self) {
  return Region(self).bytes.data();
}

cef_process_message_t* NewMessage(const std::wstring& name,
                                  cef_list_value_t* arguments,
                                  cef_shared_memory_region_t* region) {
  auto* message = new MessageObject();
  FillUnimplemented(&message->api);
  message->name = name;
  message->arguments = arguments;
  message->region = region;
  InitObject(&message->api, "cef_process_message_t", ToUtf8(name),
             [arguments, region] {
               Drop(arguments);
               Drop(region);
             });
  cef_process_message_t& api = message->api;
  api.is_valid = MessageIsValid;
  api.is_read_only = MessageIsReadOnly;
  api.get_name = MessageGetName;
  api.get_argument_list = MessageGetArgumentList;
  api.get_shared_memory_region = MessageGetSharedMemoryRegion;
  return &api;
}

std::string DoubleJson(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", value);
  std::string out = text;
  // A double stays a double to a JSON reader, -0 included.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

cef_process_message_t* NewProcessMessage(const std::wstring& name,
                                         const std::vector<Entry>& entries) {
  return NewMessage(name, NewList(entries, name), nullptr);
}

cef_process_message_t* NewSharedMemoryMessage(const std::wstring& name,
                                              const std::string& bytes) {
  auto* region = new RegionObject();
  region->bytes = bytes;
  FillUnimplemented(&region->api);
  InitObject(&region->api, "cef_shared_memory_region_t",
             "of message " + ToUtf8(name));
  region->api.is_valid = RegionIsValid;
  region->api.size = RegionSize;
  region->api.memory = RegionMemory;
  return NewMessage(name, nullptr, &region->api);
}

std::wstring MessageName(cef_process_message_t* message) {
  return Message(message).name;
}

std::vector<Entry> MessageEntries(cef_process_message_t* message) {
  cef_list_value_t* arguments = Message(message).arguments;
  return arguments ? List(arguments).entries : std::vector<Entry>();
}

void MarkSent(cef_process_message_t* message) {
  Message(message).sent = true;
  if (cef_list_value_t* arguments = Message(message).arguments)
    List(arguments).read_only = true;
}

std::string EntryJson(const Entry& entry) {
  switch (entry.type) {
    case VTYPE_NULL:
      return "{\"null\":null}";
    case VTYPE_BOOL:
      return std::string("{\"bool\":") + (entry.bool_value ? "true" : "false") +
             "}";
    case VTYPE_INT:
      return "{\"int\":" + std::to_string(entry.int_value) + "}";
    case VTYPE_DOUBLE:
      return "{\"double\":" + DoubleJson(entry.double_value) + "}";
    case VTYPE_STRING:
      return "{\"string\":" + JsonQuote(entry.string_value) + "}";
    default:
      return "{\"unsupported\":" + std::to_string(entry.type) + "}";
  }
}

std::string EntriesJson(const std::vector<Entry>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ",";
    out += EntryJson(entries[i]);
  }
  return out + "]";
}

}  // namespace cef_dll

CEF_EXPORT cef_process_message_t* cef_process_message_create(
    const cef_string_t* name) {
  return cef_dll::NewProcessMessage(cef_dll::ToWide(name), {});
}
