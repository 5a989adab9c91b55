// The DOM node the simulated renderer reports with a focus change: a text
// input when editable, a button otherwise, in no document the stand-in
// knows. It answers what it is (type, name, tag, editability, form control
// type); the rest of CefDOMNode fails loudly (UnimplementedDOMNode).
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

#include "include/cef_dom.h"
#include "runtime/renderer/unimplemented_objects.h"

namespace cef_standin {

class ElementNode : public UnimplementedDOMNode {
 public:
  explicit ElementNode(bool editable) : editable_(editable) {}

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
  // Both an INPUT and a BUTTON are form controls: a text input and a
  // button without a type attribute (a submit button).
  bool IsFormControlElement() override {
    return InScope("IsFormControlElement");
  }
  CefString GetFormControlElementType() override {
    if (!InScope("GetFormControlElementType")) return CefString();
    return editable_ ? "text" : "submit";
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
  const char* TagName() const { return editable_ ? "INPUT" : "BUTTON"; }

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

  const bool editable_;
  bool in_scope_ = true;

  IMPLEMENT_REFCOUNTING(ElementNode);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_
