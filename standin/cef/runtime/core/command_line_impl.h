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
// GetSwitchValue is empty for an absent switch. InitFromArgv takes the
// program and the tokens as they are (no splitting), with the same switch
// rules. A read-only command line (GetGlobalCommandLine) refuses every change
// with a line on stderr, as CEF's documentation asks of its callers.
//
// Not thread-safe: use from one thread at a time.
#ifndef CEF_STANDIN_RUNTIME_CORE_COMMAND_LINE_IMPL_H_
#define CEF_STANDIN_RUNTIME_CORE_COMMAND_LINE_IMPL_H_

#include <map>
#include <string>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_standin {

using String16 = std::u16string;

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
  CefRefPtr<CefCommandLine> Copy() override;
  void InitFromArgv(int argc, const char* const* argv) override;
  void InitFromString(const CefString& command_line) override;
  void Reset() override;
  // The program, then every switch and argument as a token of its own.
  void GetArgv(std::vector<CefString>& argv) override;
  // The program, the switches in name order as "--name" or "--name=value",
  // then the arguments, each quoted where the splitting needs it.
  CefString GetCommandLineString() override;
  CefString GetProgram() override;
  void SetProgram(const CefString& program) override;
  bool HasSwitches() override;
  bool HasSwitch(const CefString& name) override;
  CefString GetSwitchValue(const CefString& name) override;
  void GetSwitches(SwitchMap& switches) override;
  void AppendSwitch(const CefString& name) override;
  void AppendSwitchWithValue(const CefString& name,
                             const CefString& value) override;
  bool HasArguments() override;
  void GetArguments(ArgumentList& arguments) override;
  void AppendArgument(const CefString& argument) override;
  // Not implemented (reported on stderr).
  void PrependWrapper(const CefString& wrapper) override;

  // From now on every change is refused.
  void MakeReadOnly() { read_only_ = true; }

 private:
  ~CommandLineImpl() override = default;

  // Parses the program and the tokens after it.
  void Parse(const std::vector<String16>& tokens);
  // False, with a line on stderr naming `method`, when this is read-only.
  bool CanChange(const char* method) const;
  std::vector<String16> Tokens() const;

  const bool traced_;
  bool read_only_ = false;
  String16 program_;
  std::map<String16, String16> switches_;
  std::vector<String16> arguments_;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_COMMAND_LINE_IMPL_H_
