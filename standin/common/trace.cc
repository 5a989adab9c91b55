/*
 * Keeps a process-wide list of call lines that any thread may append to, copy or clear under one
 * spin lock. Callers quote string arguments with JsonQuote before they pass them to TraceCall,
 * which joins name and arguments without escaping anything itself. Quoting touches no shared state
 * and needs no lock.
 */
#include "common/trace.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace standin {
namespace {

// A spin lock: the trace sees a handful of calls per process, and the i686
// mingw runtime this also builds for has no std::mutex.
class SpinLock {
 public:
  void Lock() {
    // Acquire here pairs with the release in Unlock, so the next holder sees the lines the
    // previous one wrote. The lock is not recursive: taking it twice on one thread would spin
    // forever.
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class ScopedLock {
 public:
  explicit ScopedLock(SpinLock& lock) : lock_(lock) { lock_.Lock(); }
  ~ScopedLock() { lock_.Unlock(); }
  // A copy would release the same lock a second time.
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  SpinLock& lock_;
};

struct Trace {
  SpinLock lock;
  std::vector<std::string> lines;
};

// Never destroyed: calls may be traced while static objects are destroyed.
Trace& TheTrace() {
  static Trace* trace = new Trace();
  return *trace;
}

void AppendEscaped(uint32_t unit, std::string& out) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(unit));
  out += buffer;
}

// One body serves both widths. Char16_t units never exceed 0xffff, so surrogates pass through as
// separate escapes; the branches above 0xffff matter only for 32-bit wchar_t.
template <typename Char>
std::string Quote(std::basic_string_view<Char> text) {
  std::string out = "\"";
  for (Char c : text) {
    const uint32_t unit = static_cast<uint32_t>(c);
    if (unit == '"') {
      out += "\\\"";
    } else if (unit == '\\') {
      out += "\\\\";
    } else if (unit == '\n') {
      out += "\\n";
    } else if (unit == '\t') {
      out += "\\t";
    } else if (unit == '\r') {
      out += "\\r";
    } else if (unit >= 0x20 && unit < 0x7f) {
      out += static_cast<char>(unit);
    } else if (unit <= 0xffff) {
      AppendEscaped(unit, out);
    } else if (unit <= 0x10ffff) {
      const uint32_t offset = unit - 0x10000;
      AppendEscaped(0xd800 + (offset >> 10), out);
      AppendEscaped(0xdc00 + (offset & 0x3ff), out);
    } else {
      AppendEscaped(0xfffd, out);  // not a code point
    }
  }
  out += '"';
  return out;
}

}  // namespace

void TraceCall(std::string_view name, std::string_view arguments) {
  // The line is built before the lock is taken, so other threads spin only while it is moved into
  // the list.
  std::string line = "call ";
  line += name;
  if (!arguments.empty()) {
    line += ' ';
    line += arguments;
  }
  Trace& trace = TheTrace();
  ScopedLock hold(trace.lock);
  trace.lines.push_back(std::move(line));
}

std::vector<std::string> TracedCalls() {
  Trace& trace = TheTrace();
  ScopedLock hold(trace.lock);
  // The returned copy is made before `hold` is destroyed, so no other thread can change the list
  // during the copying.
  return trace.lines;
}

void ClearTraceForTesting() {
  Trace& trace = TheTrace();
  ScopedLock hold(trace.lock);
  trace.lines.clear();
}

std::string JsonQuote(std::u16string_view text) { return Quote(text); }
std::string JsonQuote(std::wstring_view text) { return Quote(text); }

}  // namespace standin
