// An element named in a scenario, without a document: its tag and its
// attributes, written as a start tag ("<textarea>", "<input type=email>",
// "<div role=TextBox>", "<p contenteditable>"). The simulated renderer
// reports it with a focus change as an ElementNode, which answers with CEF's
// rules for a lone element (no ancestors to inherit contenteditable from).
//
// Plain data; any thread.
#ifndef CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_DESCRIPTION_H_
#define CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_DESCRIPTION_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cef_standin {

struct ElementDescription {
  std::string tag;  // upper case, as CEF's GetElementTagName gives it
  // Names in lower case, in the order written; each name once.
  std::vector<std::pair<std::string, std::string>> attributes;

  std::optional<std::string> Attribute(const std::string& name) const;
};

// Reads `<tag name=value name="value" name>`: an ASCII tag name, attribute
// names of letters, digits, "-", "_" and ":", values unquoted or in single
// or double quotes. False with `error` saying what is wrong.
bool ParseElementDescription(const std::string& text, ElementDescription* out,
                             std::string* error);

// CEF's CefDOMNode::IsEditable for the element: content-editable (a
// contenteditable attribute of "", "true" or "plaintext-only"), a text
// control (<textarea>, or an <input> whose type is a text field: text,
// search, url, tel, email, password, number, or missing or unknown), or a
// role attribute of "textbox" in any ASCII case.
bool IsEditableElement(const ElementDescription& element);
// CefDOMNode::IsFormControlElement and GetFormControlElementType.
bool IsFormControlElement(const ElementDescription& element);
std::string FormControlElementType(const ElementDescription& element);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_DESCRIPTION_H_
