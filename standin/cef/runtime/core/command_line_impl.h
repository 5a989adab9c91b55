// The stand-in's CefCommandLine: a command line parsed the way CEF parses
// one on Windows.
//
// InitFromString trims the text; an empty text leaves the object unchanged.
// Otherwise the text replaces everything the object held: it is split into
// tokens like CommandLineToArgvW does (SplitWindowsCommandLine), the first
// token is the program, and each later token is a switch or an argument:
//   - a token starting with "--", "-" or "/" (tried in that order) that is
//     longer than its prefix is a switch; a bare prefix is an argument;
//   - the switch name is the text after the prefix up to the first "=",
//     lower-cased (ASCII); the value is everything after that "=", verbatim,
//     or empty when there is none;
//   - a repeated switch overwrites the earlier value;
//   - a token that is exactly "--" ends switch parsing: it and every later
//     token are arguments.
// HasSwitch and GetSwitchValue lower-case the name they are given;
// GetSwitchValue is empty for an absent switch.
//
// Not thread-safe: use from one thread at a time.
#ifndef CEF_STANDIN_RUNTIME_CORE_COMMAND_LINE_IMPL_H_
#define CEF_STANDIN_RUNTIME_CORE_COMMAND_LINE_IMPL_H_

#include <map>
#include <string>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_standin {

using String16 = std::basic_string<char16>;

// Splits a Windows command line into tokens as CommandLineToArgvW does. The
// first token, the program, ends at the next quote when it starts with one
// and at the first white space otherwise, with no escapes. In later tokens,
// spaces and tabs separate tokens outside quotes; 2n backslashes before a
// quote give n backslashes and the quote opens or closes a quoted part;
// 2n+1 backslashes before a quote give n backslashes and a literal quote;
// other backslashes are literal; inside a quoted part, "" gives a literal
// quote and ends the quoted part. `text` is taken as it is (not trimmed);
// an empty text gives no tokens.
std::vector<String16> SplitWindowsCommandLine(const String16& text);

class CommandLineImpl : public CefCommandLine {
 public:
  // A `traced` command line records InitFromString, HasSwitch and
  // GetSwitchValue in the call trace, as the objects CreateCommandLine hands
  // out do; the stand-in's own parsing is not traced.
  explicit CommandLineImpl(bool traced);
  CommandLineImpl(const CommandLineImpl&) = delete;
  CommandLineImpl& operator=(const CommandLineImpl&) = delete;

  // CefCommandLine:
  bool IsValid() override;
  bool IsReadOnly() override;
  void InitFromString(const CefString& command_line) override;
  // The program, the switches in name order as "--name" or "--name=value",
  // then the arguments, each quoted where the splitting needs it.
  CefString GetCommandLineString() override;
  CefString GetProgram() override;
  bool HasSwitches() override;
  bool HasSwitch(const CefString& name) override;
  CefString GetSwitchValue(const CefString& name) override;
  bool HasArguments() override;
  void GetArguments(ArgumentList& arguments) override;

 private:
  ~CommandLineImpl() override = default;

  const bool traced_;
  String16 program_;
  std::map<String16, String16> switches_;
  std::vector<String16> arguments_;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_COMMAND_LINE_IMPL_H_
