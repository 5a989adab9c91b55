/*
 * Turns host events into text in two forms: JSON lines that keep the type of each value, and table
 * rows for reading. Both walk nested values recursively, choose their fields by the event's kind
 * and take frame names from the same kind of map. PrettyRows measures the names once, in its
 * constructor, and then lays out each row on its own, so a row can be printed before the next
 * event exists. PrettyTable strings the same pieces together for a finished run.
 */
#include "host/host_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/text.h"
#include "nlohmann/json.hpp"

namespace cef_standin {
namespace host {

namespace {

using wire::Value;

// JSON has no number for NaN or the infinities, so these come back as strings with their quotes
// included. PrettyValue relies on that to tell them from finite numbers.
std::string DoubleText(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  return nlohmann::json(value).dump();
}

// Frame names come from the scenario, which holds well-formed UTF-8.
std::u16string NameText(const std::string& name) {
  std::u16string text;
  if (!FromUtf8(name, &text)) text.assign(name.begin(), name.end());
  return text;
}

// Drops the type tags that ValueJson writes, but an int 3 still reads "3" and a double "3.0".
// Strings and dictionary keys are quoted and escaped, at any depth.
std::string PrettyValue(const Value& value) {
  switch (value.type) {
    case Value::Type::kNull:
      return "null";
    case Value::Type::kBool:
      return value.bool_value ? "true" : "false";
    case Value::Type::kInt:
      return std::to_string(value.int_value);
    case Value::Type::kDouble: {
      const std::string text = DoubleText(value.double_value);
      // Takes the quotes off again: "NaN" with its quotes has 5 characters, of which substr(1, 3)
      // keeps the middle. Finite numbers start with a digit or a minus sign.
      return text[0] == '"' ? text.substr(1, text.size() - 2) : text;
    }
    case Value::Type::kString:
      return TerminalQuoted(value.string_value);
    case Value::Type::kList: {
      std::string out = "[";
      for (size_t i = 0; i < value.list_value.size(); ++i) {
        if (i) out += ", ";
        out += PrettyValue(value.list_value[i]);
      }
      return out + "]";
    }
    case Value::Type::kDictionary: {
      std::string out = "{";
      for (size_t i = 0; i < value.dictionary_value.size(); ++i) {
        if (i) out += ", ";
        out += TerminalQuoted(value.dictionary_value[i].key) + ": " +
               PrettyValue(value.dictionary_value[i].value);
      }
      return out + "}";
    }
  }
  return "?";
}

std::string Base64(const unsigned char* bytes, uint64_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 digits, padding included.
  out.reserve(static_cast<size_t>((size + 2) / 3 * 4));
  uint64_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes make 24 bits, read as four 6-bit digits: "Man" is 0x4d616e, which gives 19, 22,
    // 5 and 46, or "TWFu". The top digit needs no mask, since nothing lies above bit 23.
    const uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += kDigits[(group >> 6) & 63];
    out += kDigits[group & 63];
  }
  // One or two bytes are left over, and the missing ones count as zero bits. "M" becomes 0x4d0000
  // and "TQ==", "Ma" becomes "TWE=": one byte needs two digits, two bytes need three, and "="
  // fills up the four.
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += two ? kDigits[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "(shared memory) N bytes:" and the first kSharedPreview bytes in hex,
// four to a group.
constexpr uint64_t kSharedPreview = 32;
std::string PrettyShared(const wire::SharedMemory& memory) {
  const auto* bytes = static_cast<const unsigned char*>(memory.memory());
  std::string out = "(shared memory) " + std::to_string(memory.size()) +
                    (memory.size() == 1 ? " byte:" : " bytes:");
  for (uint64_t i = 0; i < memory.size() && i < kSharedPreview; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Puts the space before bytes 0, 4, 8 and so on, so it also parts the hex from the colon.
    if (i % 4 == 0) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  // Exactly 32 bytes are shown whole, without the dots.
  if (memory.size() > kSharedPreview) out += " ...";
  return out;
}

// The width of `text` in a terminal, counting code points.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so the two bytes c3
    // a9 count once. A character that a terminal draws two cells wide still counts as one.
    if ((c & 0xc0) != 0x80) ++width;
  }
  return width;
}

// `cells` laid out in columns of `widths` (the last one as it is), two
// spaces apart, without trailing spaces.
std::string Line(const std::vector<std::string>& cells,
                 const std::vector<size_t>& widths) {
  std::string line;
  for (size_t c = 0; c < cells.size(); ++c) {
    line += cells[c];
    if (c + 1 < cells.size()) {
      const size_t width = DisplayWidth(cells[c]);
      // Pads to the column's width plus two: 4 characters in a column of 5 get 3 spaces. The
      // comparison comes first because the sizes are unsigned, and a cell that is too long would
      // make the difference wrap round. The last cell's width is never read, so `widths` may be
      // one shorter than `cells`.
      line += std::string(width < widths[c] ? widths[c] - width + 2 : 2, ' ');
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

}  // namespace

std::string FrameName(const FrameNames& names, int browser_id,
                      int64_t frame_id) {
  // The browser id is part of the key, so frames with the same id in two browsers can have
  // different names.
  auto it = names.find({browser_id, frame_id});
  if (it != names.end()) return it->second;
  return "#" + std::to_string(frame_id);
}

std::string PrettyArguments(const HostEvent& event) {
  // A message with shared memory is shown by its bytes alone, whatever its arguments hold.
  if (event.message.shared) return PrettyShared(*event.message.shared);
  std::string args;
  for (size_t i = 0; i < event.message.arguments.size(); ++i) {
    if (i) args += ", ";
    args += PrettyValue(event.message.arguments[i]);
  }
  return args;
}

// The tag around each value keeps apart what plain JSON would blur: an int 3 from a double 3.0, or
// the double NaN from the string "NaN".
std::string ValueJson(const Value& value) {
  switch (value.type) {
    case Value::Type::kNull:
      return "{\"null\":null}";
    case Value::Type::kBool:
      return std::string("{\"bool\":") + (value.bool_value ? "true" : "false") +
             "}";
    case Value::Type::kInt:
      return "{\"int\":" + std::to_string(value.int_value) + "}";
    case Value::Type::kDouble:
      return "{\"double\":" + DoubleText(value.double_value) + "}";
    case Value::Type::kString:
      return "{\"string\":" + JsonString(value.string_value) + "}";
    case Value::Type::kList: {
      std::string out = "{\"list\":[";
      for (size_t i = 0; i < value.list_value.size(); ++i) {
        if (i) out += ",";
        out += ValueJson(value.list_value[i]);
      }
      return out + "]}";
    }
    case Value::Type::kDictionary: {
      std::string out = "{\"dict\":{";
      for (size_t i = 0; i < value.dictionary_value.size(); ++i) {
        if (i) out += ",";
        // Entries are written in the order they are stored, without sorting or merging.
        out += JsonString(value.dictionary_value[i].key) + ":" +
               ValueJson(value.dictionary_value[i].value);
      }
      return out + "}}";
    }
  }
  return "{\"null\":null}";
}

// The browser and the frame come first for each event; the keys that follow tell its kind. Each
// case appends its part without the final brace, which the last line adds for all of them.
std::string EventJson(const HostEvent& event, const FrameNames& names) {
  std::string out =
      "{\"browser\":" + std::to_string(event.browser_id) + ",\"frame\":" +
      JsonString(NameText(FrameName(names, event.browser_id, event.frame_id)));
  switch (event.kind) {
    case HostEvent::Kind::kProcessMessage:
      out += ",\"name\":" + JsonString(event.message.name);
      if (const wire::SharedMemory* shared = event.message.shared.get()) {
        out += ",\"shared\":{\"bytes\":" + std::to_string(shared->size()) +
               ",\"base64\":\"" +
               Base64(static_cast<const unsigned char*>(shared->memory()),
                      shared->size()) +
               "\"}";
        // Leaves the switch here, so that "args" is not written as well.
        break;
      }
      out += ",\"args\":[";
      for (size_t i = 0; i < event.message.arguments.size(); ++i) {
        if (i) out += ",";
        out += ValueJson(event.message.arguments[i]);
      }
      out += "]";
      break;
    case HostEvent::Kind::kConsoleMessage:
      out += ",\"console\":" + JsonString(event.text);
      break;
    case HostEvent::Kind::kUncaughtException:
      out += ",\"error\":" + JsonString(event.text);
      break;
    case HostEvent::Kind::kFrameCreated: {
      std::u16string url;
      FromUtf8(event.url, &url);
      out += ",\"frame_created\":" + JsonString(url);
      break;
    }
    case HostEvent::Kind::kFetch: {
      std::u16string method, url;
      FromUtf8(event.name, &method);
      FromUtf8(event.url, &url);
      out += ",\"fetch\":{\"method\":" + JsonString(method) +
             ",\"url\":" + JsonString(url);
      if (!event.text.empty()) out += ",\"body\":" + JsonString(event.text);
      // The first brace closes the "fetch" object, so "status" stands beside it and not inside. A
      // status of 0 means that no answer was given, and is written as null.
      out += "},\"status\":" + (event.fetch_status
                                     ? std::to_string(event.fetch_status)
                                     : std::string("null"));
      break;
    }
  }
  return out + "}";
}

std::string FetchSummary(const HostEvent& event) {
  std::u16string url;
  FromUtf8(event.url, &url);
  std::string text = TerminalSafeBytes(event.name) + " " + TerminalQuoted(url);
  // The body is cut short for the table and the chart; EventJson writes it whole.
  if (!event.text.empty()) text += " " + TerminalQuotedShort(event.text, 60);
  return text + (event.fetch_status
                     ? " -> " + std::to_string(event.fetch_status)
                     : std::string(" -> no route (a network error)"));
}

std::string ExitJson(int exit_code) {
  return "{\"exit\":" + std::to_string(exit_code) + "}";
}

PrettyRows::PrettyRows(const FrameNames& names) : names_(names) {
  for (const auto& [id, name] : names_) {
    // Measures the escaped name, since that is what Row prints. The width starts at 5, the length
    // of "frame", and only grows.
    widths_[1] = std::max(widths_[1], DisplayWidth(TerminalSafeBytes(name)));
  }
}

std::string PrettyRows::Header() const {
  return Line({"browser", "frame", "message", "arguments"}, widths_);
}

// Builds the four cells and lets Line align them with the header. Labels in parentheses stand
// where a process message has its name. Text that a page can choose goes through an escaping
// function in each case, as it could otherwise move the cursor or break the row.
std::string PrettyRows::Row(const HostEvent& event) const {
  std::vector<std::string> row = {
      std::to_string(event.browser_id),
      TerminalSafeBytes(FrameName(names_, event.browser_id, event.frame_id))};
  switch (event.kind) {
    case HostEvent::Kind::kProcessMessage: {
      row.push_back(TerminalSafe(event.message.name));
      row.push_back(PrettyArguments(event));
      break;
    }
    case HostEvent::Kind::kConsoleMessage:
      row.push_back("(console)");
      row.push_back(TerminalQuoted(event.text));
      break;
    case HostEvent::Kind::kUncaughtException:
      row.push_back("(error)");
      row.push_back(TerminalQuoted(event.text));
      break;
    case HostEvent::Kind::kFrameCreated: {
      std::u16string url;
      FromUtf8(event.url, &url);
      row.push_back("(frame created)");
      row.push_back(TerminalQuoted(url));
      break;
    }
    case HostEvent::Kind::kFetch:
      row.push_back("(fetch)");
      row.push_back(FetchSummary(event));
      break;
  }
  return Line(row, widths_);
}

void PrettyRows::AddName(int browser_id, int64_t frame_id,
                         const std::string& name) {
  // Changes the object's own copy of the names, so only rows made from now on show it. A second
  // name for the same frame replaces the first.
  names_[{browser_id, frame_id}] = name;
}

std::string PrettyRows::Footer(int exit_code) {
  return "exit code " + std::to_string(exit_code) + "\n";
}

std::string PrettyTable(const std::vector<HostEvent>& events,
                        const FrameNames& names, int exit_code) {
  const PrettyRows rows(names);
  std::string out = rows.Header();
  for (const HostEvent& event : events) out += rows.Row(event);
  return out + PrettyRows::Footer(exit_code);
}

}  // namespace host
}  // namespace cef_standin
