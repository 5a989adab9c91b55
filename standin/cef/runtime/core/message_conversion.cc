#include "runtime/core/message_conversion.h"

#include <utility>

#include "include/cef_values.h"
#include "runtime/core/shared_process_message.h"

namespace cef_standin {

namespace {

bool ToWire(CefRefPtr<CefListValue> list, int depth, wire::ListValue* out);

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
      default:
        out->push_back(wire::Value::Null());
    }
  }
  return true;
}

CefRefPtr<CefListValue> ToCefList(const wire::ListValue& values);

CefRefPtr<CefDictionaryValue> ToCefDictionary(
    const wire::DictionaryValue& entries) {
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  for (const wire::DictionaryEntry& entry : entries) {
    const CefString key(entry.key);
    const wire::Value& v = entry.value;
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

void FillCefList(const wire::ListValue& values, CefRefPtr<CefListValue> list) {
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

CefRefPtr<CefProcessMessage> ToCefMessage(const wire::ProcessMessage& message) {
  const CefString name(message.name);
  if (message.shared) return CreateSharedProcessMessage(name, message.shared);
  CefRefPtr<CefProcessMessage> cef_message = CefProcessMessage::Create(name);
  if (cef_message)
    FillCefList(message.arguments, cef_message->GetArgumentList());
  return cef_message;
}

}  // namespace cef_standin
