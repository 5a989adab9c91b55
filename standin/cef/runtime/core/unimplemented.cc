/*
 * Prints the stderr notice for an unsupported method and flushes it at once.
 */
#include "runtime/core/unimplemented.h"

#include <cstdio>

namespace cef_standin {

void ReportUnimplemented(const char* method) {
  std::fprintf(stderr, "cef stand-in: %s is not implemented\n", method);
  std::fflush(stderr);
}

}  // namespace cef_standin
