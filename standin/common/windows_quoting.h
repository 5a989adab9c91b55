// Quoting of command-line tokens by the Windows rules (those of
// CommandLineToArgvW), for any string of UTF-16 or UTF-32 code units.
#ifndef PELLUCID_STANDIN_COMMON_WINDOWS_QUOTING_H_
#define PELLUCID_STANDIN_COMMON_WINDOWS_QUOTING_H_

namespace standin {

template <typename String>
bool HasWindowsWhiteSpace(const String& text) {
  for (auto c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
        c == '\r') {
      return true;
    }
  }
  return false;
}

// `argument` quoted so that splitting gives it back as one token: as it is
// when it is not empty and has no white space or quote; otherwise in quotes,
// with every quote escaped and the backslashes before a quote (or before the
// closing quote) doubled.
template <typename String>
String QuoteWindowsArgument(const String& argument) {
  bool needs_quotes = argument.empty() || HasWindowsWhiteSpace(argument);
  for (auto c : argument) needs_quotes |= c == '"';
  if (!needs_quotes) return argument;

  String quoted(1, '"');
  size_t backslashes = 0;
  for (auto c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// The program, the first token, takes no escapes: it ends at the next quote
// when it starts with one, at the first white space otherwise. So it is put
// in quotes when it is empty or has white space, and a program with a quote
// in its name can't be written at all (Windows file names have none).
template <typename String>
String QuoteWindowsProgram(const String& program) {
  if (!program.empty() && !HasWindowsWhiteSpace(program)) return program;
  String quoted(1, '"');
  quoted += program;
  quoted += '"';
  return quoted;
}

}  // namespace standin

#endif  // PELLUCID_STANDIN_COMMON_WINDOWS_QUOTING_H_
