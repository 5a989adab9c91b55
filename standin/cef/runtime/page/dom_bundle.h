// The DOM bundle (dom/page_dom.js with domino, made by dom/bundle.mjs at
// build time) as it is embedded in the stand-in: UTF-8 JavaScript, a classic
// script.
#ifndef CEF_STANDIN_RUNTIME_PAGE_DOM_BUNDLE_H_
#define CEF_STANDIN_RUNTIME_PAGE_DOM_BUNDLE_H_

#include <cstddef>

namespace cef_standin {

const char* DomBundleText();
size_t DomBundleSize();

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_PAGE_DOM_BUNDLE_H_
