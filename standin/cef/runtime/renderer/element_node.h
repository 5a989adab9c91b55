// The DOM node the simulated renderer reports with a focus change named by
// the driver rather than by a page: an element (ElementDescription) in no
// document the stand-in knows; "editable" is a text input and
// "non-editable" a button. It answers what it is (type, name, tag,
// attributes, editability by CEF's rules, form control type); the rest of
// CefDOMNode fails loudly (UnimplementedDOMNode).
//
// CEF's DOM objects are valid only during the callback that passes them: the
// simulated renderer ends the node's scope with EndScope() once
// OnFocusedNodeChanged returns, and from then on every method fails loudly
// and returns its failure value. A node that nobody ends (a test fake) stays
// usable.
//
// It needs no script engine, so tests that build without one can hand the
// same nodes to the product. Renderer thread only.
#ifndef CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_
#define CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_dom.h"
#include "runtime/core/unimplemented_objects.h"
#include "runtime/renderer/element_description.h"

namespace cef_standin {

class ElementNode : public UnimplementedDOMNode {
 public:
  // A text input when `editable`, else a button without a type attribute
  // (a submit button).
  explicit ElementNode(bool editable)
      : ElementNode(editable ? Describe("INPUT", {{"type", "text"}})
                             : Describe("BUTTON", {})) {}
  explicit ElementNode(ElementDescription element)
      : element_(std::move(element)), editable_(IsEditableElement(element_)) {}

  // The callback that passed this node has returned.
  void EndScope() { in_scope_ = false; }

  // CefDOMNode:
  Type GetType() override {
    return InScope("GetType") ? DOM_NODE_TYPE_ELEMENT
                              : DOM_NODE_TYPE_UNSUPPORTED;
  }
  bool IsText() override {
    InScope("IsText");
    return false;
  }
  bool IsElement() override { return InScope("IsElement"); }
  bool IsEditable() override { return InScope("IsEditable") && editable_; }
  bool IsFormControlElement() override {
    return InScope("IsFormControlElement") &&
           cef_standin::IsFormControlElement(element_);
  }
  CefString GetFormControlElementType() override {
    if (!InScope("GetFormControlElementType")) return CefString();
    return FormControlElementType(element_);
  }
  bool HasElementAttributes() override {
    return InScope("HasElementAttributes") && !element_.attributes.empty();
  }
  bool HasElementAttribute(const CefString& name) override {
    return InScope("HasElementAttribute") &&
           element_.Attribute(name.ToString()).has_value();
  }
  CefString GetElementAttribute(const CefString& name) override {
    if (!InScope("GetElementAttribute")) return CefString();
    return element_.Attribute(name.ToString()).value_or("");
  }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    return InScope("IsSame") && that.get() == this;
  }
  CefString GetName() override {
    if (!InScope("GetName")) return CefString();
    return TagName();
  }
  CefString GetElementTagName() override {
    if (!InScope("GetElementTagName")) return CefString();
    return TagName();
  }

 private:
  static ElementDescription Describe(
      std::string tag,
      std::vector<std::pair<std::string, std::string>> attributes) {
    ElementDescription element;
    element.tag = std::move(tag);
    element.attributes = std::move(attributes);
    return element;
  }
  const std::string& TagName() const { return element_.tag; }

  // Whether the node may still be used; says on stderr when not.
  bool InScope(const char* method) const {
    if (in_scope_) return true;
    std::fprintf(stderr,
                 "cef stand-in: CefDOMNode::%s on a node whose "
                 "OnFocusedNodeChanged has returned; DOM objects are valid "
                 "only during the callback that passes them\n",
                 method);
    std::fflush(stderr);
    return false;
  }

  const ElementDescription element_;
  const bool editable_;
  bool in_scope_ = true;

  IMPLEMENT_REFCOUNTING(ElementNode);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_
