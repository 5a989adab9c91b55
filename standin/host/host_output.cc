#include "host/host_output.h"

#include <cmath>
#include <cstdio>

#include "host/text.h"
#include "nlohmann/json.hpp"

namespace cef_standin {
namespace browser {

namespace {

using channel::Value;

std::string DoubleText(double value) {
  if (std::isnan(value)) return "\"NaN\"";
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  return nlohmann::json(value).dump();
}

std::string FrameName(const FrameNames& names, int browser_id,
                      int64_t frame_id) {
  auto it = names.find({browser_id, frame_id});
  if (it != names.end()) return it->second;
  return "#" + std::to_string(frame_id);
}

// Frame names come from the scenario, which holds well-formed UTF-8.
std::u16string NameText(const std::string& name) {
  std::u16string text;
  if (!FromUtf8(name, &text)) text.assign(name.begin(), name.end());
  return text;
}

// A string for the table: readable text as it is, but quoted and with
// escapes for what a terminal would hide or garble (control characters,
// lone surrogates).
std::string PrettyString(const std::u16string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xd800 && unit < 0xdc00;
    const bool low = unit >= 0xdc00 && unit < 0xe000;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
        text[i + 1] < 0xe000) {
      out += ToUtf8(text.substr(i, 2));
      ++i;
    } else if (high || low || unit < 0x20 || unit == 0x7f || unit == u'"' ||
               unit == u'\\') {
      const std::string escaped = JsonString(std::u16string(1, unit));
      out += escaped.substr(1, escaped.size() - 2);
    } else {
      out += ToUtf8(std::u16string(1, unit));
    }
  }
  return out + "\"";
}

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
      return text[0] == '"' ? text.substr(1, text.size() - 2) : text;
    }
    case Value::Type::kString:
      return PrettyString(value.string_value);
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
        out += PrettyString(value.dictionary_value[i].key) + ": " +
               PrettyValue(value.dictionary_value[i].value);
      }
      return out + "}";
    }
  }
  return "?";
}

// The width of `text` in a terminal, counting code points.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xc0) != 0x80) ++width;
  }
  return width;
}

}  // namespace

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
        out += JsonString(value.dictionary_value[i].key) + ":" +
               ValueJson(value.dictionary_value[i].value);
      }
      return out + "}}";
    }
  }
  return "{\"null\":null}";
}

std::string EventJson(const HostEvent& event, const FrameNames& names) {
  std::string out =
      "{\"browser\":" + std::to_string(event.browser_id) + ",\"frame\":" +
      JsonString(NameText(FrameName(names, event.browser_id, event.frame_id)));
  switch (event.kind) {
    case HostEvent::Kind::kProcessMessage:
      out += ",\"name\":" + JsonString(event.message.name) + ",\"args\":[";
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
  }
  return out + "}";
}

std::string ExitJson(int exit_code) {
  return "{\"exit\":" + std::to_string(exit_code) + "}";
}

std::string PrettyTable(const std::vector<HostEvent>& events,
                        const FrameNames& names, int exit_code) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"browser", "frame", "message", "arguments"});
  for (const HostEvent& event : events) {
    std::vector<std::string> row = {
        std::to_string(event.browser_id),
        FrameName(names, event.browser_id, event.frame_id)};
    switch (event.kind) {
      case HostEvent::Kind::kProcessMessage: {
        row.push_back(ToUtf8(event.message.name));
        std::string args;
        for (size_t i = 0; i < event.message.arguments.size(); ++i) {
          if (i) args += ", ";
          args += PrettyValue(event.message.arguments[i]);
        }
        row.push_back(args);
        break;
      }
      case HostEvent::Kind::kConsoleMessage:
        row.push_back("(console)");
        row.push_back(PrettyString(event.text));
        break;
      case HostEvent::Kind::kUncaughtException:
        row.push_back("(error)");
        row.push_back(PrettyString(event.text));
        break;
    }
    rows.push_back(std::move(row));
  }
  size_t widths[3] = {0, 0, 0};
  for (const auto& row : rows) {
    for (int c = 0; c < 3; ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (int c = 0; c < 3; ++c) {
      line += row[c] + std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    line += row[3];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  out += "exit code " + std::to_string(exit_code) + "\n";
  return out;
}

}  // namespace browser
}  // namespace cef_standin
