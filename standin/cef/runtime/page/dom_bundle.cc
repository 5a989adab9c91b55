#include "runtime/page/dom_bundle.h"

// The bundle's bytes, taken in by the assembler from the build tree
// (PELLUCID_DOM_BUNDLE is its path): no copy of 340 KB of script in a
// generated source file.
#ifndef PELLUCID_DOM_BUNDLE
#error "PELLUCID_DOM_BUNDLE must name the DOM bundle"
#endif

// Hidden symbols: the code refers to them relative to itself, so the
// executable needs no relocation for them.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global pellucid_dom_bundle_start\n"
    ".hidden pellucid_dom_bundle_start\n"
    "pellucid_dom_bundle_start:\n"
    ".incbin \"" PELLUCID_DOM_BUNDLE
    "\"\n"
    ".global pellucid_dom_bundle_end\n"
    ".hidden pellucid_dom_bundle_end\n"
    "pellucid_dom_bundle_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char pellucid_dom_bundle_start[];
extern "C" const char pellucid_dom_bundle_end[];

namespace cef_standin {

const char* DomBundleText() { return pellucid_dom_bundle_start; }

size_t DomBundleSize() {
  return static_cast<size_t>(pellucid_dom_bundle_end -
                             pellucid_dom_bundle_start);
}

}  // namespace cef_standin
