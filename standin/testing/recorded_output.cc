/*
 * Turns process messages into plain values that tests can compare and print, and keeps them with
 * console lines and uncaught exceptions in order of arrival. AddMessage reads a message's name and
 * arguments at once: EntriesOf walks the argument list and calls itself through EntryAt for nested
 * lists and dictionaries, giving a tree of Entry values. Equality and printing then work on that
 * tree without touching CEF objects.
 */
#include "testing/recorded_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace cef_standin {
namespace {

void PrintString(std::ostream& out, const std::u16string& text) {
  out << '"';
  for (char16_t unit : text) {
    if (unit == u'"' || unit == u'\\') {
      out << '\\' << static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x7f) {
      out << static_cast<char>(unit);
    } else {
      // A unit has at most four hex digits, so an escape takes six characters and the terminating
      // zero, seven of the eight bytes.
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x",
                    static_cast<unsigned>(unit));
      out << escape;
    }
  }
  out << '"';
}

}  // namespace

// Each of these makers sets the type and the one field that belongs to it. Comparison and printing
// pick the field by type, so the two must be set together.
Entry Entry::Null() {
  Entry entry;
  entry.type = VTYPE_NULL;
  return entry;
}

Entry Entry::Bool(bool value) {
  Entry entry;
  entry.type = VTYPE_BOOL;
  entry.bool_value = value;
  return entry;
}

Entry Entry::Int(int value) {
  Entry entry;
  entry.type = VTYPE_INT;
  entry.int_value = value;
  return entry;
}

Entry Entry::Double(double value) {
  Entry entry;
  entry.type = VTYPE_DOUBLE;
  entry.double_value = value;
  return entry;
}

Entry Entry::String(std::u16string value) {
  Entry entry;
  entry.type = VTYPE_STRING;
  entry.string_value = std::move(value);
  return entry;
}

Entry Entry::List(std::vector<Entry> value) {
  Entry entry;
  entry.type = VTYPE_LIST;
  entry.list_value = std::move(value);
  return entry;
}

bool Entry::operator==(const Entry& other) const {
  if (type != other.type) return false;
  switch (type) {
    case VTYPE_BOOL:
      return bool_value == other.bool_value;
    case VTYPE_INT:
      return int_value == other.int_value;
    case VTYPE_DOUBLE:
      // Comparing bytes keeps 0.0 and -0.0 apart, which == would treat as equal. NaN needs the
      // second test: it may come with different bits, and any two NaNs count as equal here.
      return std::memcmp(&double_value, &other.double_value, sizeof(double)) ==
                 0 ||
             (std::isnan(double_value) && std::isnan(other.double_value));
    case VTYPE_STRING:
      return string_value == other.string_value;
    case VTYPE_LIST:
      return list_value == other.list_value;
    case VTYPE_DICTIONARY:
      return dictionary_value == other.dictionary_value;
    // Null has no value to compare, so equal types are enough; the same goes for types without a
    // case above.
    default:
      return true;
  }
}

// Prints the type as a tag around the value, so that an int 1, {"int":1}, and a double 1,
// {"double":1}, look different in a failed test. Lists and dictionaries recurse into their
// entries.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  switch (entry.type) {
    case VTYPE_NULL:
      return out << "{\"null\":null}";
    case VTYPE_BOOL:
      return out << "{\"bool\":" << (entry.bool_value ? "true" : "false")
                 << "}";
    case VTYPE_INT:
      return out << "{\"int\":" << entry.int_value << "}";
    case VTYPE_DOUBLE: {
      const double value = entry.double_value;
      out << "{\"double\":";
      // NaN and the infinities have no JSON number form, so they print as quoted names. Negative
      // zero is spelled out to keep its sign and to read as a double.
      if (std::isnan(value)) {
        out << "\"NaN\"";
      } else if (std::isinf(value)) {
        out << (value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
      } else if (value == 0 && std::signbit(value)) {
        out << "-0.0";
      } else {
        char text[32];
        // Seventeen significant digits tell any two different doubles apart, at the price of 0.1
        // printing as 0.10000000000000001. The longest result, with sign and exponent, is 24
        // characters and fits the buffer.
        std::snprintf(text, sizeof(text), "%.17g", value);
        out << text;
      }
      return out << "}";
    }
    case VTYPE_STRING:
      out << "{\"string\":";
      PrintString(out, entry.string_value);
      return out << "}";
    case VTYPE_LIST: {
      out << "{\"list\":[";
      for (size_t i = 0; i < entry.list_value.size(); ++i)
        out << (i ? "," : "") << entry.list_value[i];
      return out << "]}";
    }
    case VTYPE_DICTIONARY: {
      out << "{\"dict\":{";
      bool first = true;
      for (const auto& item : entry.dictionary_value) {
        if (!first) out << ",";
        first = false;
        PrintString(out, item.first);
        out << ":" << item.second;
      }
      return out << "}}";
    }
    // A type without a case, such as VTYPE_BINARY, shows just its number.
    default:
      return out << "{\"invalid\":" << entry.type << "}";
  }
}

namespace {

// Declared ahead because EntryAt and this function call each other for nested values.
Entry EntryOfDictionary(CefRefPtr<CefDictionaryValue> dictionary);

Entry EntryAt(CefRefPtr<CefListValue> list, size_t index) {
  switch (list->GetType(index)) {
    case VTYPE_NULL:
      return Entry::Null();
    case VTYPE_BOOL:
      return Entry::Bool(list->GetBool(index));
    case VTYPE_INT:
      return Entry::Int(list->GetInt(index));
    case VTYPE_DOUBLE:
      return Entry::Double(list->GetDouble(index));
    case VTYPE_STRING:
      return Entry::String(list->GetString(index).ToString16());
    case VTYPE_LIST:
      return Entry::List(EntriesOf(list->GetList(index)));
    case VTYPE_DICTIONARY:
      return EntryOfDictionary(list->GetDictionary(index));
    default: {
      // The type is kept without a value, so such an entry equals any other of its type.
      Entry entry;
      entry.type = list->GetType(index);
      return entry;
    }
  }
}

Entry EntryOfDictionary(CefRefPtr<CefDictionaryValue> dictionary) {
  Entry entry;
  entry.type = VTYPE_DICTIONARY;
  // A null dictionary reads as an empty one.
  if (!dictionary) return entry;
  CefDictionaryValue::KeyList keys;
  dictionary->GetKeys(keys);
  for (const CefString& key : keys) {
    // A one-entry list gives the typed reading of the member for free.
    CefRefPtr<CefListValue> one = CefListValue::Create();
    // The member is copied into index 0 under its own type, and EntryAt then reads it back, nested
    // values included. A member {"a": 1} ends as dictionary_value[u"a"] holding Entry::Int(1).
    switch (dictionary->GetType(key)) {
      case VTYPE_BOOL:
        one->SetBool(0, dictionary->GetBool(key));
        break;
      case VTYPE_INT:
        one->SetInt(0, dictionary->GetInt(key));
        break;
      case VTYPE_DOUBLE:
        one->SetDouble(0, dictionary->GetDouble(key));
        break;
      case VTYPE_STRING:
        one->SetString(0, dictionary->GetString(key));
        break;
      case VTYPE_LIST:
        one->SetList(0, dictionary->GetList(key));
        break;
      case VTYPE_DICTIONARY:
        one->SetDictionary(0, dictionary->GetDictionary(key));
        break;
      // Null members come here, and so does any type not listed above; both are recorded as null.
      default:
        one->SetNull(0);
        break;
    }
    entry.dictionary_value[key.ToString16()] = EntryAt(one, 0);
  }
  return entry;
}

}  // namespace

// A null list gives no entries, the same as an empty list.
Entries EntriesOf(CefRefPtr<CefListValue> list) {
  Entries entries;
  if (!list) return entries;
  for (size_t i = 0; i < list->GetSize(); ++i)
    entries.push_back(EntryAt(list, i));
  return entries;
}

// The target isn't printed, so two messages that differ in it alone look the same. A message
// "ping" with the argument 1 prints as {browser 1, frame 10, "ping", [{"int":1}]}.
std::ostream& operator<<(std::ostream& out, const SentMessage& message) {
  out << "{browser " << message.browser_id << ", frame " << message.frame_id
      << ", \"" << message.name << "\", [";
  for (size_t i = 0; i < message.args.size(); ++i)
    out << (i ? "," : "") << message.args[i];
  return out << "]}";
}

void RecordedOutput::AddMessage(int browser_id, int64_t frame_id,
                                CefProcessId target,
                                CefRefPtr<CefProcessMessage> message) {
  SentMessage sent;
  sent.browser_id = browser_id;
  sent.frame_id = frame_id;
  sent.target = target;
  // A null message is still recorded, with its browser, frame and target but no arguments, so the
  // number of records matches the number of calls.
  if (message) {
    sent.name = message->GetName().ToString();
    sent.args = EntriesOf(message->GetArgumentList());
  }
  messages_.push_back(std::move(sent));
}

void RecordedOutput::AddConsoleLine(int browser_id, int64_t frame_id,
                                    const std::u16string& text) {
  console_.push_back(ConsoleLine{browser_id, frame_id, text});
}

void RecordedOutput::AddException(int browser_id, int64_t frame_id,
                                  const std::u16string& message) {
  exceptions_.push_back(UncaughtException{browser_id, frame_id, message});
}

// Returns copies in the order sent, which stay valid after Clear(). The name must match exactly;
// no match gives an empty vector.
std::vector<SentMessage> RecordedOutput::MessagesNamed(
    const std::string& name) const {
  std::vector<SentMessage> named;
  for (const SentMessage& message : messages_) {
    if (message.name == name) named.push_back(message);
  }
  return named;
}

// Empties the three records together, so that what follows can be checked without what an earlier
// step left.
void RecordedOutput::Clear() {
  messages_.clear();
  console_.clear();
  exceptions_.clear();
}

}  // namespace cef_standin
