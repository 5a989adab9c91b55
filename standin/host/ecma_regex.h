// Regular expressions exactly as JavaScript's RegExp has them: compiled and
// run by SpiderMonkey over UTF-16 text, so a pattern means in a rule what it
// means in a page or in the page kit's mock (lookbehind, named groups,
// Unicode property escapes with the "u" flag, and the rest).
//
// The engine runs on a thread of its own, with a stack of its own, so that
// neither a deep pattern nor a long backtracking match can overflow the
// caller's stack (whatever `ulimit -s` says): SpiderMonkey checks that stack
// and reports "too much recursion" instead. A match that runs past its time
// budget is interrupted and reported as such.
//
// SpiderMonkey starts in this process on the first Compile(); a process that
// runs SpiderMonkey for other purposes must not use this class.
//
// EcmaRegex is a value (the pattern and its flags); any thread may call it.
// Calls are served one at a time.
#ifndef STANDIN_HOST_ECMA_REGEX_H_
#define STANDIN_HOST_ECMA_REGEX_H_

#include <cstdint>
#include <string>

namespace cef_standin {
namespace host {

class EcmaRegex {
 public:
  enum class Result {
    kMatch,
    kNoMatch,
    kTimedOut,  // interrupted at the end of its time budget
    kFailed,    // the engine gave up (too much recursion, out of memory)
  };
  struct Outcome {
    Result result = Result::kNoMatch;
    std::string problem;  // kTimedOut and kFailed: what happened
  };

  // Checks `pattern` with `flags` (any of "dgimsuy", each at most once, as
  // the second argument of RegExp) as `new RegExp(pattern, flags)` does.
  // False with `error` (the engine's SyntaxError text) when it would throw.
  static bool Compile(std::u16string pattern, const std::string& flags,
                      EcmaRegex* out, std::string* error);

  EcmaRegex() = default;

  // Whether `subject` matches, as `regex.test(subject)` finds with
  // lastIndex 0: anywhere in it, or at its start with the "y" flag. Gives
  // up after `timeout_ms` milliseconds.
  Outcome Test(const std::u16string& subject, int timeout_ms) const;

  // Whether a match did not stop when interrupted: the engine's thread still
  // runs it, and every later call is refused. Such a process must end
  // without running static destructors (_exit after flushing its output):
  // they would tear SpiderMonkey down under the running match.
  static bool EngineStuck();

  const std::u16string& pattern() const { return pattern_; }
  const std::string& flags() const { return flags_; }

 private:
  std::u16string pattern_;
  std::string flags_;
  uint8_t flag_bits_ = 0;  // JS::RegExpFlags
};

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_ECMA_REGEX_H_
