#include "runtime/page/dom_bundle.h"

// The bundle's bytes, taken in by the assembler from the build tree
// (PELLUCID_DOM_BUNDLE is its path): no copy of 340 KB of script in a
// generated source file.
#ifndef PELLUCID_DOM_BUNDLE
#error "PELLUCID_DOM_BUNDLE must name the DOM bundle"
#endif

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    "pellucid_dom_bundle_start:\n"
    ".incbin \"" PELLUCID_DOM_BUNDLE "\"\n"
    "pellucid_dom_bundle_end:\n"
    ".byte 0\n"
    ".balign 8\n"
    "pellucid_dom_bundle_bounds:\n"
    ".quad pellucid_dom_bundle_start\n"
    ".quad pellucid_dom_bundle_end\n"
    ".previous\n");

extern "C" const char* const pellucid_dom_bundle_bounds[2];

namespace cef_standin {

const char* DomBundleText() { return pellucid_dom_bundle_bounds[0]; }

size_t DomBundleSize() {
  return static_cast<size_t>(pellucid_dom_bundle_bounds[1] -
                             pellucid_dom_bundle_bounds[0]);
}

}  // namespace cef_standin
