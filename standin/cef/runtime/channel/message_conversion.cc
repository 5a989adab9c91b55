#include "runtime/channel/message_conversion.h"

#include <utility>

#include "include/cef_values.h"
#include "runtime/core/shared_process_message.h"

namespace cef_standin {

namespace {

bool ToWire(CefRefPtr<CefListValue> list, int depth, channel::ListValue* out);

bool ToWire(CefRefPtr<CefDictionaryValue> dictionary, int depth,
            channel::DictionaryValue* out) {
  if (!dictionary || depth > channel::kMaxValueDepth) return false;
  CefDictionaryValue::KeyList keys;
  dictionary->GetKeys(keys);
  for (const CefString& key : keys) {
    channel::DictionaryEntry entry;
    entry.key = key.ToString16();
    switch (dictionary->GetType(key)) {
      case VTYPE_BOOL:
        entry.value = channel::Value::Bool(dictionary->GetBool(key));
        break;
      case VTYPE_INT:
        entry.value = channel::Value::Int(dictionary->GetInt(key));
        break;
      case VTYPE_DOUBLE:
        entry.value = channel::Value::Double(dictionary->GetDouble(key));
        break;
      case VTYPE_STRING:
        entry.value =
            channel::Value::String(dictionary->GetString(key).ToString16());
        break;
      case VTYPE_LIST: {
        channel::ListValue inner;
        if (!ToWire(dictionary->GetList(key), depth + 1, &inner)) return false;
        entry.value = channel::Value::List(std::move(inner));
        break;
      }
      case VTYPE_DICTIONARY: {
        channel::DictionaryValue inner;
        if (!ToWire(dictionary->GetDictionary(key), depth + 1, &inner)) {
          return false;
        }
        entry.value = channel::Value::Dictionary(std::move(inner));
        break;
      }
      default:  // null, and the types the channel does not carry
        entry.value = channel::Value::Null();
    }
    out->push_back(std::move(entry));
  }
  return true;
}

bool ToWire(CefRefPtr<CefListValue> list, int depth, channel::ListValue* out) {
  if (!list || depth > channel::kMaxValueDepth) return false;
  const size_t size = list->GetSize();
  out->reserve(size);
  for (size_t i = 0; i < size; ++i) {
    switch (list->GetType(i)) {
      case VTYPE_BOOL:
        out->push_back(channel::Value::Bool(list->GetBool(i)));
        break;
      case VTYPE_INT:
        out->push_back(channel::Value::Int(list->GetInt(i)));
        break;
      case VTYPE_DOUBLE:
        out->push_back(channel::Value::Double(list->GetDouble(i)));
        break;
      case VTYPE_STRING:
        out->push_back(channel::Value::String(list->GetString(i).ToString16()));
        break;
      case VTYPE_LIST: {
        channel::ListValue inner;
        if (!ToWire(list->GetList(i), depth + 1, &inner)) return false;
        out->push_back(channel::Value::List(std::move(inner)));
        break;
      }
      case VTYPE_DICTIONARY: {
        channel::DictionaryValue inner;
        if (!ToWire(list->GetDictionary(i), depth + 1, &inner)) return false;
        out->push_back(channel::Value::Dictionary(std::move(inner)));
        break;
      }
      default:
        out->push_back(channel::Value::Null());
    }
  }
  return true;
}

CefRefPtr<CefListValue> ToCefList(const channel::ListValue& values);

CefRefPtr<CefDictionaryValue> ToCefDictionary(
    const channel::DictionaryValue& entries) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  for (const channel::DictionaryEntry& entry : entries) {
    const CefString key(entry.key);
    const channel::Value& v = entry.value;
    switch (v.type) {
      case channel::Value::Type::kNull:
        dictionary->SetNull(key);
        break;
      case channel::Value::Type::kBool:
        dictionary->SetBool(key, v.bool_value);
        break;
      case channel::Value::Type::kInt:
        dictionary->SetInt(key, v.int_value);
        break;
      case channel::Value::Type::kDouble:
        dictionary->SetDouble(key, v.double_value);
        break;
      case channel::Value::Type::kString:
        dictionary->SetString(key, CefString(v.string_value));
        break;
      case channel::Value::Type::kList:
        dictionary->SetList(key, ToCefList(v.list_value));
        break;
      case channel::Value::Type::kDictionary:
        dictionary->SetDictionary(key, ToCefDictionary(v.dictionary_value));
        break;
    }
  }
  return dictionary;
}

void FillCefList(const channel::ListValue& values,
                 CefRefPtr<CefListValue> list) {
  for (size_t i = 0; i < values.size(); ++i) {
    const channel::Value& v = values[i];
    switch (v.type) {
      case channel::Value::Type::kNull:
        list->SetNull(i);
        break;
      case channel::Value::Type::kBool:
        list->SetBool(i, v.bool_value);
        break;
      case channel::Value::Type::kInt:
        list->SetInt(i, v.int_value);
        break;
      case channel::Value::Type::kDouble:
        list->SetDouble(i, v.double_value);
        break;
      case channel::Value::Type::kString:
        list->SetString(i, CefString(v.string_value));
        break;
      case channel::Value::Type::kList:
        list->SetList(i, ToCefList(v.list_value));
        break;
      case channel::Value::Type::kDictionary:
        list->SetDictionary(i, ToCefDictionary(v.dictionary_value));
        break;
    }
  }
}

CefRefPtr<CefListValue> ToCefList(const channel::ListValue& values) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  FillCefList(values, list);
  return list;
}

}  // namespace

bool ToChannelMessage(CefRefPtr<CefProcessMessage> message,
                      channel::ProcessMessage* out) {
  const CefString name = message->GetName();
  out->name.assign(reinterpret_cast<const char16_t*>(name.c_str()),
                   name.length());
  out->arguments.clear();
  // Only a message without arguments can have a region: the common case
  // costs no look for one.
  if (CefRefPtr<CefListValue> arguments = message->GetArgumentList()) {
    out->shared.reset();
    return ToWire(arguments, 1, &out->arguments);
  }
  out->shared = SharedMemoryOf(message);
  return out->shared != nullptr;
}

CefRefPtr<CefProcessMessage> ToCefMessage(
    const channel::ProcessMessage& message) {
  const CefString name(message.name);
  if (message.shared) return CreateSharedProcessMessage(name, message.shared);
  CefRefPtr<CefProcessMessage> cef_message = CefProcessMessage::Create(name);
  if (cef_message)
    FillCefList(message.arguments, cef_message->GetArgumentList());
  return cef_message;
}

}  // namespace cef_standin
