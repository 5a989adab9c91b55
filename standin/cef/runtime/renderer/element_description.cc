#include "runtime/renderer/element_description.h"

#include <cctype>
#include <set>

namespace cef_standin {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         c == ':';
}

// An <input>'s type as HTML reads it: a missing or unknown one is "text".
std::string InputType(const ElementDescription& element) {
  static const std::set<std::string> kTypes = {
      "hidden",   "text",  "search", "tel",      "url",   "email",
      "password", "date",  "month",  "week",     "time",  "datetime-local",
      "number",   "range", "color",  "checkbox", "radio", "file",
      "submit",   "image", "reset",  "button"};
  const std::string type = Lower(element.Attribute("type").value_or(""));
  return kTypes.count(type) ? type : "text";
}

}  // namespace

std::optional<std::string> ElementDescription::Attribute(
    const std::string& name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return value;
  }
  return std::nullopt;
}

bool ParseElementDescription(const std::string& text, ElementDescription* out,
                             std::string* error) {
  *out = ElementDescription();
  const auto fail = [&](const std::string& why) {
    *error = "the element " + text + ": " + why +
             " (write it as a start tag, e.g. \"<input type=email>\")";
    return false;
  };
  size_t i = 0;
  const auto skip_space = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
  };
  if (text.empty() || text[0] != '<') return fail("it does not start with <");
  ++i;
  const size_t tag_start = i;
  while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])))
    ++i;
  if (i == tag_start) return fail("no tag name after <");
  out->tag = Upper(text.substr(tag_start, i - tag_start));
  for (;;) {
    const size_t before = i;
    skip_space();
    if (i < text.size() && text[i] == '>') {
      ++i;
      break;
    }
    if (i >= text.size()) return fail("no > at its end");
    if (i == before) return fail("no space before an attribute");
    const size_t name_start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    if (i == name_start) {
      return fail(std::string("an attribute name can't start with '") +
                  text[i] + "'");
    }
    const std::string name = Lower(text.substr(name_start, i - name_start));
    std::string value;
    if (i < text.size() && text[i] == '=') {
      ++i;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i++];
        const size_t end = text.find(quote, i);
        if (end == std::string::npos) return fail("an unclosed quote");
        value = text.substr(i, end - i);
        i = end + 1;
      } else {
        const size_t value_start = i;
        while (i < text.size() && text[i] != '>' &&
               !std::isspace(static_cast<unsigned char>(text[i])) &&
               text[i] != '"' && text[i] != '\'') {
          ++i;
        }
        value = text.substr(value_start, i - value_start);
      }
    }
    if (out->Attribute(name)) return fail("the attribute " + name + " twice");
    out->attributes.emplace_back(name, value);
  }
  skip_space();
  if (i != text.size()) return fail("text after its >");
  return true;
}

bool IsEditableElement(const ElementDescription& element) {
  if (std::optional<std::string> editable =
          element.Attribute("contenteditable")) {
    const std::string state = Lower(*editable);
    if (state.empty() || state == "true" || state == "plaintext-only")
      return true;
  }
  if (element.tag == "TEXTAREA") return true;
  if (element.tag == "INPUT") {
    static const std::set<std::string> kTextFields = {
        "text", "search", "url", "tel", "email", "password", "number"};
    if (kTextFields.count(InputType(element))) return true;
  }
  std::optional<std::string> role = element.Attribute("role");
  return role && Lower(*role) == "textbox";
}

bool IsFormControlElement(const ElementDescription& element) {
  static const std::set<std::string> kControls = {
      "BUTTON", "FIELDSET", "INPUT", "OUTPUT", "SELECT", "TEXTAREA"};
  return kControls.count(element.tag) > 0;
}

std::string FormControlElementType(const ElementDescription& element) {
  if (element.tag == "INPUT") return InputType(element);
  if (element.tag == "TEXTAREA") return "textarea";
  if (element.tag == "SELECT") {
    return element.Attribute("multiple") ? "select-multiple" : "select-one";
  }
  if (element.tag == "BUTTON") {
    const std::string type = Lower(element.Attribute("type").value_or(""));
    return type == "button" || type == "reset" ? type : "submit";
  }
  if (element.tag == "FIELDSET") return "fieldset";
  if (element.tag == "OUTPUT") return "output";
  return "";
}

}  // namespace cef_standin
