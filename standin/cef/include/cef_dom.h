// A node of a page's document.
#ifndef CEF_INCLUDE_CEF_DOM_H_
#define CEF_INCLUDE_CEF_DOM_H_

#include "include/cef_base.h"

typedef cef_dom_node_type_t CefDOMNodeType;

// Use on the renderer thread only.
class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  virtual CefDOMNodeType GetType() = 0;
  virtual bool IsText() = 0;
  virtual bool IsElement() = 0;
  // True for form controls that take text input and content-editable nodes.
  virtual bool IsEditable() = 0;
  virtual bool IsSame(CefRefPtr<CefDOMNode> that) = 0;
  virtual CefString GetName() = 0;
  virtual CefString GetElementTagName() = 0;
};

#endif  // CEF_INCLUDE_CEF_DOM_H_
