// The bundles of dom/ (made by dom/bundle.mjs at build time) as they are
// embedded in the stand-in: UTF-8 JavaScript, classic scripts. The DOM's
// (page_dom.js with domino), and those of the libraries a document loads
// only when its page first needs them.
#ifndef CEF_STANDIN_RUNTIME_PAGE_DOM_BUNDLE_H_
#define CEF_STANDIN_RUNTIME_PAGE_DOM_BUNDLE_H_

#include <cstddef>

namespace cef_standin {

struct EmbeddedScript {
  const char* name;  // the script's file name, for its errors
  const char* text;
  size_t size;
};

EmbeddedScript DomBundle();

// The on-demand bundle `name` ("url": whatwg-url; "xpath": the xpath
// library; "blobs": Blob, File and FileReader; "select": domino's
// selectors; "css": domino's CSSStyleDeclaration; "forms": the forms of
// dom/forms.js; "actions": a user's actions, dom/user_actions.js;
// "network": fetch and XMLHttpRequest; "ranges": Range and Selection); its
// text is null for another name.
EmbeddedScript OnDemandBundle(const char* name);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_PAGE_DOM_BUNDLE_H_
