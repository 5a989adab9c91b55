#include "trace.h"

#include <windows.h>

#include <cstdio>
#include <utility>

namespace cef_dll {
namespace {

struct Trace {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<std::string> lines;
};

// Never destroyed: calls may be traced while the process ends.
Trace& TheTrace() {
  static Trace* trace = new Trace();
  return *trace;
}

class ScopedLock {
 public:
  explicit ScopedLock(SRWLOCK* lock) : lock_(lock) {
    AcquireSRWLockExclusive(lock_);
  }
  ~ScopedLock() { ReleaseSRWLockExclusive(lock_); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  SRWLOCK* lock_;
};

}  // namespace

void TraceCall(std::string_view name, std::string_view arguments) {
  std::string line = "call ";
  line += name;
  if (!arguments.empty()) {
    line += ' ';
    line += arguments;
  }
  TraceLine(std::move(line));
}

void TraceLine(std::string line) {
  Trace& trace = TheTrace();
  ScopedLock hold(&trace.lock);
  trace.lines.push_back(std::move(line));
}

std::vector<std::string> TracedCalls() {
  Trace& trace = TheTrace();
  ScopedLock hold(&trace.lock);
  return trace.lines;
}

std::string JsonQuote(std::wstring_view text) {
  std::string out = "\"";
  for (wchar_t c : text) {
    const unsigned unit = static_cast<unsigned short>(c);
    if (unit == '"' || unit == '\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit == '\n') {
      out += "\\n";
    } else if (unit == '\t') {
      out += "\\t";
    } else if (unit == '\r') {
      out += "\\r";
    } else if (unit >= 0x20 && unit < 0x7f) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", unit);
      out += escaped;
    }
  }
  out += '"';
  return out;
}

void PrintError(const std::string& text) {
  std::fprintf(stderr, "libcef stand-in: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace cef_dll
