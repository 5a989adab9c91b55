/*
 * Places ten JavaScript bundles in the executable's read-only data at build time and hands them
 * out as name, pointer and length. The assembler block puts a start and an end label around each
 * bundle, the extern declarations make those labels visible to C++, and the two lookup functions
 * turn a pair of them into an EmbeddedScript. The page environment compiles that text in place,
 * without copying it. The lookups keep no state, so they may be called in any order and
 * repeatedly.
 */
#include "runtime/page/dom_bundle.h"

#include <cstring>

// The bundles' bytes, taken in by the assembler from the build tree (the
// PELLUCID_DOM_*_BUNDLE macros are their paths): no copy of the script in
// a generated source file.
#if !defined(PELLUCID_DOM_BUNDLE) || !defined(PELLUCID_DOM_URL_BUNDLE) ||  \
    !defined(PELLUCID_DOM_XPATH_BUNDLE) || !defined(PELLUCID_DOM_BLOBS_BUNDLE) || \
    !defined(PELLUCID_DOM_SELECT_BUNDLE) || !defined(PELLUCID_DOM_CSS_BUNDLE) || \
    !defined(PELLUCID_DOM_FORMS_BUNDLE) || !defined(PELLUCID_DOM_ACTIONS_BUNDLE) || \
    !defined(PELLUCID_DOM_NETWORK_BUNDLE) || !defined(PELLUCID_DOM_RANGES_BUNDLE)
#error "PELLUCID_DOM_BUNDLE and the _URL_, _XPATH_, _BLOBS_, _SELECT_, _CSS_, _FORMS_, _ACTIONS_, _NETWORK_ and _RANGES_BUNDLE must name the bundles"
#endif

// Hidden symbols: the code refers to them relative to itself, so the
// executable needs no relocation for them. Each bundle ends with a NUL.
#define PELLUCID_EMBED(symbol, path)        \
  ".balign 16\n"                            \
  ".global " symbol "_start\n"              \
  ".hidden " symbol "_start\n" symbol       \
  "_start:\n"                               \
  ".incbin \"" path                         \
  "\"\n"                                    \
  ".global " symbol "_end\n"                \
  ".hidden " symbol "_end\n" symbol "_end:\n" \
  ".byte 0\n"

// The closing .previous returns the assembler to the section it was in before this block; without
// it, whatever is emitted next would land in .rodata. The path macros must be string literals,
// since they are joined into the assembler text.
__asm__(".section .rodata\n" PELLUCID_EMBED(
    "pellucid_dom_bundle", PELLUCID_DOM_BUNDLE)
            PELLUCID_EMBED("pellucid_dom_url", PELLUCID_DOM_URL_BUNDLE)
                PELLUCID_EMBED("pellucid_dom_xpath", PELLUCID_DOM_XPATH_BUNDLE)
                    PELLUCID_EMBED("pellucid_dom_blobs",
                                   PELLUCID_DOM_BLOBS_BUNDLE)
                        PELLUCID_EMBED("pellucid_dom_select",
                                       PELLUCID_DOM_SELECT_BUNDLE)
                            PELLUCID_EMBED("pellucid_dom_css",
                                           PELLUCID_DOM_CSS_BUNDLE)
                                PELLUCID_EMBED("pellucid_dom_forms",
                                               PELLUCID_DOM_FORMS_BUNDLE)
                                    PELLUCID_EMBED("pellucid_dom_actions",
                                                   PELLUCID_DOM_ACTIONS_BUNDLE)
                                        PELLUCID_EMBED(
                                            "pellucid_dom_network",
                                            PELLUCID_DOM_NETWORK_BUNDLE)
                                            PELLUCID_EMBED(
                                                "pellucid_dom_ranges",
                                                PELLUCID_DOM_RANGES_BUNDLE)
                                                ".previous\n");

// These are declared as arrays, not pointers, because the label itself is the address wanted: a
// pointer declaration would read the script's first bytes as an address. The names must match the
// labels in the assembler block, or linking fails.
extern "C" const char pellucid_dom_bundle_start[];
extern "C" const char pellucid_dom_bundle_end[];
extern "C" const char pellucid_dom_url_start[];
extern "C" const char pellucid_dom_url_end[];
extern "C" const char pellucid_dom_xpath_start[];
extern "C" const char pellucid_dom_xpath_end[];
extern "C" const char pellucid_dom_blobs_start[];
extern "C" const char pellucid_dom_blobs_end[];
extern "C" const char pellucid_dom_select_start[];
extern "C" const char pellucid_dom_select_end[];
extern "C" const char pellucid_dom_css_start[];
extern "C" const char pellucid_dom_css_end[];
extern "C" const char pellucid_dom_forms_start[];
extern "C" const char pellucid_dom_forms_end[];
extern "C" const char pellucid_dom_actions_start[];
extern "C" const char pellucid_dom_actions_end[];
extern "C" const char pellucid_dom_network_start[];
extern "C" const char pellucid_dom_network_end[];
extern "C" const char pellucid_dom_ranges_start[];
extern "C" const char pellucid_dom_ranges_end[];

namespace cef_standin {

namespace {

// The end label sits on the closing NUL, so the size leaves that byte out: labels at 0x1000 and
// 0x1005 give 5. An empty bundle would have size 0 but a non-null text, which keeps it distinct
// from an unknown name.
EmbeddedScript Embedded(const char* name, const char* start, const char* end) {
  return {name, start, static_cast<size_t>(end - start)};
}

}  // namespace

// IsDomBundle recognises the renderer's own stack frames by these file names, so each must start
// with "pellucid-dom", end in ".js" and hold no slash; otherwise HostCheckpoint would take the
// frames for page script and skip the promise jobs.
EmbeddedScript DomBundle() {
  return Embedded("pellucid-dom.js", pellucid_dom_bundle_start,
                  pellucid_dom_bundle_end);
}

// The match is exact and case-sensitive, and `name` must not be null because strcmp reads it.
EmbeddedScript OnDemandBundle(const char* name) {
  if (std::strcmp(name, "url") == 0) {
    return Embedded("pellucid-dom-url.js", pellucid_dom_url_start,
                    pellucid_dom_url_end);
  }
  if (std::strcmp(name, "xpath") == 0) {
    return Embedded("pellucid-dom-xpath.js", pellucid_dom_xpath_start,
                    pellucid_dom_xpath_end);
  }
  if (std::strcmp(name, "blobs") == 0) {
    return Embedded("pellucid-dom-blobs.js", pellucid_dom_blobs_start,
                    pellucid_dom_blobs_end);
  }
  if (std::strcmp(name, "select") == 0) {
    return Embedded("pellucid-dom-select.js", pellucid_dom_select_start,
                    pellucid_dom_select_end);
  }
  if (std::strcmp(name, "css") == 0) {
    return Embedded("pellucid-dom-css.js", pellucid_dom_css_start,
                    pellucid_dom_css_end);
  }
  if (std::strcmp(name, "forms") == 0) {
    return Embedded("pellucid-dom-forms.js", pellucid_dom_forms_start,
                    pellucid_dom_forms_end);
  }
  if (std::strcmp(name, "actions") == 0) {
    return Embedded("pellucid-dom-actions.js", pellucid_dom_actions_start,
                    pellucid_dom_actions_end);
  }
  if (std::strcmp(name, "network") == 0) {
    return Embedded("pellucid-dom-network.js", pellucid_dom_network_start,
                    pellucid_dom_network_end);
  }
  if (std::strcmp(name, "ranges") == 0) {
    return Embedded("pellucid-dom-ranges.js", pellucid_dom_ranges_start,
                    pellucid_dom_ranges_end);
  }
  // Here the name is the caller's own pointer, not a literal, so it lives only as long as the
  // caller's string. RunOnDemandBundle tests for the null text before it makes a cache entry, and
  // HostLoadOnDemand turns that failure into a script error.
  return {name, nullptr, 0};
}

}  // namespace cef_standin
