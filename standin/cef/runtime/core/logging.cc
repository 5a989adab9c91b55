// libcef's logging and thread functions that CEF's base library
// (libcef_dll/base) and its headers call: LOG(), DCHECK() and the thread
// checks end here.

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/terminal_text.h"
#include "include/internal/cef_logging_internal.h"
#include "include/internal/cef_thread_internal.h"

namespace {

// cef::logging's severities (include/base/cef_logging.h).
constexpr int kInfo = 0;
constexpr int kFatal = 3;

const char* SeverityName(int severity) {
  switch (severity) {
    case 0:
      return "INFO";
    case 1:
      return "WARNING";
    case 2:
      return "ERROR";
    case 3:
      return "FATAL";
  }
  return "VERBOSE";
}

}  // namespace

extern "C" {

// Everything from INFO up is written, as libcef does by default.
int cef_get_min_log_level(void) { return kInfo; }

// No VLOG is written.
int cef_get_vlog_level(const char* file_start, size_t N) { return 0; }

// One line on stderr per message, escaped for a terminal (a message can
// carry page text). A FATAL message ends the process, as it does in libcef.
void cef_log(const char* file, int line, int severity, const char* message) {
  std::fprintf(stderr, "cef stand-in: [%s:%s(%d)] %s\n", SeverityName(severity),
               file ? file : "", line,
               standin::TerminalSafeBytes(message ? message : "").c_str());
  std::fflush(stderr);
  if (severity >= kFatal) std::abort();
}

cef_platform_thread_id_t cef_get_current_platform_thread_id(void) {
  return static_cast<cef_platform_thread_id_t>(syscall(SYS_gettid));
}

cef_platform_thread_handle_t cef_get_current_platform_thread_handle(void) {
  return pthread_self();
}

}  // extern "C"
