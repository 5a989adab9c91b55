// What the stand-in does where it can't honour a method of CEF's API: it
// says so on stderr, naming the method, and the caller then returns the
// failure value that CEF documents for it (false, 0, an empty string or a
// null reference). Never silently: a test or a page that reaches such a
// method shows it in its output.
#ifndef CEF_STANDIN_RUNTIME_CORE_UNIMPLEMENTED_H_
#define CEF_STANDIN_RUNTIME_CORE_UNIMPLEMENTED_H_

namespace cef_standin {

// Writes "cef stand-in: CefClass::Method is not implemented" to stderr.
// `method` is "CefClass::Method". Any thread.
void ReportUnimplemented(const char* method);

// ReportUnimplemented(method), then the value-initialised failure value of
// T: false, 0, an empty string, a null reference (or nothing for void).
template <typename T = void>
T Unimplemented(const char* method) {
  ReportUnimplemented(method);
  return T();
}

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_UNIMPLEMENTED_H_
