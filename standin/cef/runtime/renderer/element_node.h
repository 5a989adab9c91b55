// The DOM node the simulated renderer reports with a focus change: a text
// input when editable, a button otherwise. Header-only, so tests that build
// without the script engine can hand the same nodes to the product.
#ifndef CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_
#define CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_

#include "include/cef_dom.h"

namespace cef_standin {

class ElementNode : public CefDOMNode {
 public:
  explicit ElementNode(bool editable) : editable_(editable) {}

  CefDOMNodeType GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    return that.get() == this;
  }
  CefString GetName() override { return editable_ ? "INPUT" : "BUTTON"; }
  CefString GetElementTagName() override { return GetName(); }

 private:
  const bool editable_;

  IMPLEMENT_REFCOUNTING(ElementNode);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_RENDERER_ELEMENT_NODE_H_
