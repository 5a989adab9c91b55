/*
 * Converts process messages between CEF's value objects and the channel's plain structs, walking
 * nested lists and dictionaries by recursion. Outgoing messages have two paths: ToChannelMessage
 * builds channel values, while EncodeMessageReport writes bytes straight from the CEF objects.
 * Both paths must map value types alike and refuse the same messages, so a change to ToWire needs
 * its match in WriteOne. ToCefMessage goes the other way. A message over a shared memory region
 * has no argument list and passes by the value walk altogether.
 */
#include "runtime/core/message_conversion.h"

#include <utility>

#include "include/cef_values.h"
#include "runtime/core/process_message_impl.h"
#include "runtime/core/shared_process_message.h"

namespace cef_standin {

namespace {

// Declared ahead because lists and dictionaries can hold each other, so the two overloads call one
// another.
bool ToWire(CefRefPtr<CefListValue> list, int depth, wire::ListValue* out);

// Appends the entries of `dictionary` to `out`. `depth` is the level of this container: the
// message's argument list is 1, so a dictionary directly in it arrives with 2. On false, `out` can
// still hold the entries converted before the failure, and callers must not use them.
bool ToWire(CefRefPtr<CefDictionaryValue> dictionary, int depth,
            wire::DictionaryValue* out) {
  if (!dictionary || depth > wire::kMaxValueDepth) return false;
  CefDictionaryValue::KeyList keys;
  dictionary->GetKeys(keys);
  for (const CefString& key : keys) {
    wire::DictionaryEntry entry;
    entry.key = key.ToString16();
    switch (dictionary->GetType(key)) {
      case VTYPE_BOOL:
        entry.value = wire::Value::Bool(dictionary->GetBool(key));
        break;
      case VTYPE_INT:
        entry.value = wire::Value::Int(dictionary->GetInt(key));
        break;
      case VTYPE_DOUBLE:
        entry.value = wire::Value::Double(dictionary->GetDouble(key));
        break;
      case VTYPE_STRING:
        entry.value =
            wire::Value::String(dictionary->GetString(key).ToString16());
        break;
      case VTYPE_LIST: {
        wire::ListValue inner;
        // The nested value is built apart and moved in, so a deep tree is not copied again at each
        // level. A refusal inside ends the whole conversion.
        if (!ToWire(dictionary->GetList(key), depth + 1, &inner)) return false;
        entry.value = wire::Value::List(std::move(inner));
        break;
      }
      case VTYPE_DICTIONARY: {
        wire::DictionaryValue inner;
        if (!ToWire(dictionary->GetDictionary(key), depth + 1, &inner)) {
          return false;
        }
        entry.value = wire::Value::Dictionary(std::move(inner));
        break;
      }
      default:  // null, and the types the channel does not carry
        entry.value = wire::Value::Null();
    }
    out->push_back(std::move(entry));
  }
  return true;
}

bool ToWire(CefRefPtr<CefListValue> list, int depth, wire::ListValue* out) {
  if (!list || depth > wire::kMaxValueDepth) return false;
  const size_t size = list->GetSize();
  out->reserve(size);
  for (size_t i = 0; i < size; ++i) {
    switch (list->GetType(i)) {
      case VTYPE_BOOL:
        out->push_back(wire::Value::Bool(list->GetBool(i)));
        break;
      case VTYPE_INT:
        out->push_back(wire::Value::Int(list->GetInt(i)));
        break;
      case VTYPE_DOUBLE:
        out->push_back(wire::Value::Double(list->GetDouble(i)));
        break;
      case VTYPE_STRING:
        out->push_back(wire::Value::String(list->GetString(i).ToString16()));
        break;
      case VTYPE_LIST: {
        wire::ListValue inner;
        if (!ToWire(list->GetList(i), depth + 1, &inner)) return false;
        out->push_back(wire::Value::List(std::move(inner)));
        break;
      }
      case VTYPE_DICTIONARY: {
        wire::DictionaryValue inner;
        if (!ToWire(list->GetDictionary(i), depth + 1, &inner)) return false;
        out->push_back(wire::Value::Dictionary(std::move(inner)));
        break;
      }
      // Null and the types the channel does not carry. The null keeps the place, so the elements
      // after it keep their index.
      default:
        out->push_back(wire::Value::Null());
    }
  }
  return true;
}

// The values of `list` or `dictionary` into `w`, typed as ToWire converts
// them; false once a limit is broken.
bool WriteValues(CefRefPtr<CefListValue> list, wire::MessageReportWriter& w);
bool WriteValues(CefRefPtr<CefDictionaryValue> dictionary,
                 wire::MessageReportWriter& w);

// Views the text without copying it. The pointer holds only while `text` lives unchanged, and it
// can be null for an empty string, so it has to travel together with the length.
const char16_t* Chars(const CefString& text) {
  return reinterpret_cast<const char16_t*>(text.c_str());
}

bool WriteString(const CefString& text, wire::MessageReportWriter& w) {
  // The length is passed because a text can contain zero characters, which would cut it short if
  // it were read up to a terminator.
  return w.String(Chars(text), text.length());
}

// Writes the value at `at`, an index for a list or a key for a dictionary; one template serves
// both because their getters share names. There is no depth argument as in ToWire: limits come
// back as false from the writer's calls, and that false must be passed up.
template <typename Container, typename Index>
bool WriteOne(Container& container, const Index& at,
              wire::MessageReportWriter& w) {
  switch (container->GetType(at)) {
    case VTYPE_BOOL:
      return w.Bool(container->GetBool(at));
    case VTYPE_INT:
      return w.Int(container->GetInt(at));
    case VTYPE_DOUBLE:
      return w.Double(container->GetDouble(at));
    case VTYPE_STRING:
      // The temporary string lives until the end of this full expression, so the pointer taken
      // from it stays good during the write.
      return WriteString(container->GetString(at), w);
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> inner = container->GetList(at);
      // The size is announced before the elements, so exactly that many values must follow.
      if (!inner || !w.BeginList(inner->GetSize())) return false;
      const bool written = WriteValues(inner, w);
      // Called even when an element was refused, so that each container begun is also ended; the
      // refusal is kept in `written`.
      w.End();
      return written;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> inner = container->GetDictionary(at);
      if (!inner || !w.BeginDictionary(inner->GetSize())) return false;
      const bool written = WriteValues(inner, w);
      w.End();
      return written;
    }
    default:  // null, and the types the channel does not carry
      return w.Null();
  }
}

bool WriteValues(CefRefPtr<CefListValue> list, wire::MessageReportWriter& w) {
  const size_t size = list->GetSize();
  for (size_t i = 0; i < size; ++i) {
    if (!WriteOne(list, i, w)) return false;
  }
  return true;
}

bool WriteValues(CefRefPtr<CefDictionaryValue> dictionary,
                 wire::MessageReportWriter& w) {
  CefDictionaryValue::KeyList keys;
  dictionary->GetKeys(keys);
  // GetSize counted the entries that BeginDictionary announced.
  if (keys.size() != dictionary->GetSize()) return false;
  for (const CefString& key : keys) {
    // Each key goes right before its value, and a refused key stops the walk before the value is
    // written.
    if (!w.Key(Chars(key), key.length()) || !WriteOne(dictionary, key, w)) {
      return false;
    }
  }
  return true;
}

// Needed by ToCefDictionary, which in turn is called while a list is filled.
CefRefPtr<CefListValue> ToCefList(const wire::ListValue& values);

CefRefPtr<CefDictionaryValue> ToCefDictionary(
    const wire::DictionaryValue& entries) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  for (const wire::DictionaryEntry& entry : entries) {
    const CefString key(entry.key);
    const wire::Value& v = entry.value;
    // The type tag decides which member of the value is read; the others carry nothing for this
    // entry.
    switch (v.type) {
      case wire::Value::Type::kNull:
        dictionary->SetNull(key);
        break;
      case wire::Value::Type::kBool:
        dictionary->SetBool(key, v.bool_value);
        break;
      case wire::Value::Type::kInt:
        dictionary->SetInt(key, v.int_value);
        break;
      case wire::Value::Type::kDouble:
        dictionary->SetDouble(key, v.double_value);
        break;
      case wire::Value::Type::kString:
        dictionary->SetString(key, CefString(v.string_value));
        break;
      case wire::Value::Type::kList:
        dictionary->SetList(key, ToCefList(v.list_value));
        break;
      case wire::Value::Type::kDictionary:
        dictionary->SetDictionary(key, ToCefDictionary(v.dictionary_value));
        break;
    }
  }
  return dictionary;
}

// Kept apart from ToCefList because the argument list of a new message already exists and has to
// be filled in place.
void FillCefList(const wire::ListValue& values, CefRefPtr<CefListValue> list) {
  // The index rises by one from 0, so on an empty list each setter adds the next element and
  // leaves no gap.
  for (size_t i = 0; i < values.size(); ++i) {
    const wire::Value& v = values[i];
    switch (v.type) {
      case wire::Value::Type::kNull:
        list->SetNull(i);
        break;
      case wire::Value::Type::kBool:
        list->SetBool(i, v.bool_value);
        break;
      case wire::Value::Type::kInt:
        list->SetInt(i, v.int_value);
        break;
      case wire::Value::Type::kDouble:
        list->SetDouble(i, v.double_value);
        break;
      case wire::Value::Type::kString:
        list->SetString(i, CefString(v.string_value));
        break;
      case wire::Value::Type::kList:
        list->SetList(i, ToCefList(v.list_value));
        break;
      case wire::Value::Type::kDictionary:
        list->SetDictionary(i, ToCefDictionary(v.dictionary_value));
        break;
    }
  }
}

CefRefPtr<CefListValue> ToCefList(const wire::ListValue& values) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  FillCefList(values, list);
  return list;
}

}  // namespace

bool ToChannelMessage(CefRefPtr<CefProcessMessage> message,
                      wire::ProcessMessage* out) {
  const CefString name = message->GetName();
  out->name.assign(reinterpret_cast<const char16_t*>(name.c_str()),
                   name.length());
  // ToWire appends, so without this an `out` used again would still hold the arguments of the
  // message before.
  out->arguments.clear();
  // Only a message without arguments can have a region: the common case
  // costs no look for one.
  if (CefRefPtr<CefListValue> arguments = message->GetArgumentList()) {
    // A region left from an earlier use of `out` must go, because ToCefMessage looks at the region
    // first and would ignore the new arguments.
    out->shared.reset();
    return ToWire(arguments, 1, &out->arguments);
  }
  out->shared = SharedMemoryOf(message);
  return out->shared != nullptr;
}

bool EncodeMessageReport(int browser_id, int64_t frame_id, uint8_t process,
                         CefRefPtr<CefProcessMessage> message,
                         std::string* out) {
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  if (!arguments) return false;
  // Declared out here because `name` may point to it until the writer is done with the name.
  CefString copy;
  // Gives the name without a copy where the message allows it; null means the name has to be
  // fetched through GetName.
  const CefString* name = ProcessMessageNameOf(message.get());
  if (!name) {
    copy = message->GetName();
    name = &copy;
  }
  // `out` may already hold other reports. Remembering its length lets a refusal cut off just what
  // was added: with 6 bytes there before, it goes back to 6.
  const size_t before = out->size();
  wire::MessageReportWriter w(out, browser_id, frame_id, process,
                              Chars(*name), name->length(),
                              arguments->GetSize());
  // Finish can refuse as well, so the bytes count as a report only after it returns true. It is
  // not called once a value has been refused.
  if (WriteValues(arguments, w) && w.Finish()) return true;
  out->resize(before);
  return false;
}

CefRefPtr<CefProcessMessage> ToCefMessage(const wire::ProcessMessage& message) {
  const CefString name(message.name);
  if (message.shared) return CreateSharedProcessMessage(name, message.shared);
  CefRefPtr<CefProcessMessage> cef_message = CefProcessMessage::Create(name);
  // Without a message there is no argument list to fill, so the null result of Create is returned
  // as it is.
  if (cef_message)
    FillCefList(message.arguments, cef_message->GetArgumentList());
  return cef_message;
}

}  // namespace cef_standin
