/*
 * Holds a command line as a program, a map of switches and a list of arguments, and converts it
 * from and to Windows command line text. Text is trimmed, split into tokens by
 * SplitWindowsCommandLine and sorted into the three parts by Parse; an argv goes to Parse
 * directly. Tokens does the reverse for GetArgv and GetCommandLineString, in a normalised order.
 * Switch names are lower-cased on every way in and on lookup, and methods that would change the
 * contents ask CanChange first.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/trace.h"
#include "common/windows_quoting.h"
#include "runtime/core/command_line_impl.h"
#include "runtime/core/unimplemented.h"

namespace cef_standin {
namespace {

// Set to "1" to make CreateCommandLine fail as a libcef of another API
// revision would.
constexpr char kNoCommandLineVariable[] = "PELLUCID_STANDIN_NO_COMMAND_LINE";

constexpr char16_t kQuote = '"';
constexpr char16_t kBackslash = '\\';

bool IsWhiteSpace(char16_t c) {
  // Wider than IsBlank on purpose of use: this set trims text and ends an unquoted program, while
  // a newline inside a later token is an ordinary character.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The characters that separate tokens after the program.
bool IsBlank(char16_t c) { return c == ' ' || c == '\t'; }

String16 Trim(const String16& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

String16 ToLowerAscii(String16 text) {
  for (char16_t& c : text) {
    // Only A to Z change, so names that differ in the case of other letters stay distinct.
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
  }
  return text;
}

bool StartsWith(const String16& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

// The length of the switch prefix `token` starts with, or 0.
size_t SwitchPrefixLength(const String16& token) {
  // The longest prefix comes first; with "-" ahead of "--", the token --foo would give a switch
  // named -foo.
  for (const char* prefix : {"--", "-", "/"}) {
    if (StartsWith(token, prefix)) return std::strlen(prefix);
  }
  return 0;
}

bool IsSwitchTerminator(const String16& token) {
  return token.size() == 2 && token[0] == '-' && token[1] == '-';
}

std::string Quoted(const CefString& text) {
  return standin::JsonQuote(std::u16string_view(
      reinterpret_cast<const char16_t*>(text.c_str()), text.length()));
}

}  // namespace

// The program follows simpler rules than the other tokens: backslashes are plain characters, and a
// quoted program runs to the next quote, or to the end if there is none. Text right after the
// closing quote starts the next token, so "a b"c gives a b and c. Leading white space would give
// an empty program, which is why InitFromString trims first.
std::vector<String16> SplitWindowsCommandLine(const String16& text) {
  std::vector<String16> tokens;
  if (text.empty()) return tokens;
  const size_t size = text.size();
  size_t i = 0;

  String16 program;
  if (text[0] == kQuote) {
    for (++i; i < size && text[i] != kQuote; ++i) program += text[i];
    if (i < size) ++i;  // the closing quote
  } else {
    for (; i < size && !IsWhiteSpace(text[i]); ++i) program += text[i];
  }
  tokens.push_back(program);
  while (i < size && IsBlank(text[i])) ++i;
  if (i == size) return tokens;

  String16 token;
  // `quotes` counts the quotes of the current run: 1 inside a quoted part,
  // 2 right after the quote that may close it. A third quote in a row is a
  // literal quote and leaves the quoted part.
  int quotes = 0;
  size_t backslashes = 0;
  while (i < size) {
    const char16_t c = text[i];
    if (IsBlank(c) && quotes == 0) {
      tokens.push_back(token);
      token.clear();
      backslashes = 0;
      while (i < size && IsBlank(text[i])) ++i;
      if (i == size) return tokens;
    } else if (c == kBackslash) {
      token += c;
      ++backslashes;
      ++i;
    } else if (c == kQuote) {
      // Backslashes are special only before a quote, and are already in the token by now. An even
      // count is halved and the quote opens or closes a quoted part: two become one. An odd count
      // is halved too, and its last backslash makes the quote literal: three become one backslash
      // and a quote.
      if (backslashes % 2 == 0) {
        token.resize(token.size() - backslashes / 2);
        ++quotes;
      } else {
        token.resize(token.size() - backslashes / 2 - 1);
        token += kQuote;
      }
      ++i;
      backslashes = 0;
      for (; i < size && text[i] == kQuote; ++i) {
        // For "a""b c" the quote after a makes 2 and the next one 3: a literal quote is added and
        // the quoted part is over, so the blank splits the text into a"b and c.
        if (++quotes == 3) {
          token += kQuote;
          quotes = 0;
        }
      }
      // The run ended on a closing quote. An empty pair of quotes passes here too and leaves an
      // empty token, which is kept as an argument.
      if (quotes == 2) quotes = 0;
    } else {
      token += c;
      backslashes = 0;
      ++i;
    }
  }
  // A quoted part still open at the end of the text is accepted as it stands.
  tokens.push_back(token);
  return tokens;
}

CommandLineImpl::CommandLineImpl(bool traced) : traced_(traced) {}

bool CommandLineImpl::CanChange(const char* method) const {
  if (!read_only_) return true;
  std::fprintf(stderr,
               "cef stand-in: CefCommandLine::%s on a read-only command line "
               "(GetGlobalCommandLine): nothing changed\n",
               method);
  std::fflush(stderr);
  return false;
}

bool CommandLineImpl::IsValid() { return true; }

bool CommandLineImpl::IsReadOnly() { return read_only_; }

CefRefPtr<CefCommandLine> CommandLineImpl::Copy() {
  // Neither tracing nor the read-only mark is carried over, so a copy of the global command line
  // can be changed.
  CefRefPtr<CommandLineImpl> copy = new CommandLineImpl(/*traced=*/false);
  copy->program_ = program_;
  copy->switches_ = switches_;
  copy->arguments_ = arguments_;
  return copy;
}

void CommandLineImpl::Parse(const std::vector<String16>& tokens) {
  program_ = tokens.empty() ? String16() : Trim(tokens[0]);
  switches_.clear();
  arguments_.clear();
  bool parse_switches = true;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const String16& token = tokens[i];
    // The terminator itself gets prefix 0 and is kept as an argument, so a --x after it is still
    // an argument when the rebuilt text is parsed again.
    if (IsSwitchTerminator(token)) parse_switches = false;
    const size_t prefix = parse_switches ? SwitchPrefixLength(token) : 0;
    // A lone - or / has no name and counts as an argument.
    if (prefix == 0 || prefix == token.size()) {
      arguments_.push_back(token);
      continue;
    }
    // Splits at the first equals sign: --Foo=a=b gives the name foo and the value a=b, whose case
    // is kept. For a repeated switch the last value wins.
    const size_t equals = token.find('=');
    const String16 name = ToLowerAscii(token.substr(
        prefix, equals == String16::npos ? String16::npos : equals - prefix));
    switches_[name] =
        equals == String16::npos ? String16() : token.substr(equals + 1);
  }
}

void CommandLineImpl::InitFromArgv(int argc, const char* const* argv) {
  if (!CanChange("InitFromArgv")) return;
  std::vector<String16> tokens;
  // A null argv or a count of zero leaves no tokens, and Parse then clears the whole command line.
  for (int i = 0; argv && i < argc; ++i) {
    tokens.push_back(argv[i] ? CefString(argv[i]).ToString16() : String16());
  }
  Parse(tokens);
}

void CommandLineImpl::InitFromString(const CefString& command_line) {
  if (traced_) standin::TraceCall("InitFromString", Quoted(command_line));
  if (!CanChange("InitFromString")) return;
  const String16 text = Trim(command_line.ToString16());
  // Blank text leaves the earlier contents in place, unlike an empty argv.
  if (text.empty()) return;
  Parse(SplitWindowsCommandLine(text));
}

void CommandLineImpl::Reset() {
  if (!CanChange("Reset")) return;
  program_.clear();
  switches_.clear();
  arguments_.clear();
}

std::vector<String16> CommandLineImpl::Tokens() const {
  // The program is present even when empty, so callers may read tokens[0]. Switches come back with
  // -- whatever prefix they had, and ahead of the arguments: a b /X=1 becomes a --x=1 b.
  std::vector<String16> tokens{program_};
  for (const auto& [name, value] : switches_) {
    String16 item = String16(2, '-') + name;
    if (!value.empty()) item += String16(1, '=') + value;
    tokens.push_back(item);
  }
  tokens.insert(tokens.end(), arguments_.begin(), arguments_.end());
  return tokens;
}

void CommandLineImpl::GetArgv(std::vector<CefString>& argv) {
  argv.clear();
  for (const String16& token : Tokens()) argv.push_back(CefString(token));
}

CefString CommandLineImpl::GetCommandLineString() {
  const std::vector<String16> tokens = Tokens();
  // The program is quoted by its own function because it is also split by its own rules, without
  // backslash escapes.
  String16 text = standin::QuoteWindowsProgram(tokens[0]);
  for (size_t i = 1; i < tokens.size(); ++i)
    text += String16(1, ' ') + standin::QuoteWindowsArgument(tokens[i]);
  return CefString(text);
}

CefString CommandLineImpl::GetProgram() { return CefString(program_); }

void CommandLineImpl::SetProgram(const CefString& program) {
  if (CanChange("SetProgram")) program_ = program.ToString16();
}

bool CommandLineImpl::HasSwitches() { return !switches_.empty(); }

bool CommandLineImpl::HasSwitch(const CefString& name) {
  if (traced_) standin::TraceCall("HasSwitch", Quoted(name));
  return switches_.count(ToLowerAscii(name.ToString16())) != 0;
}

CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
  if (traced_) standin::TraceCall("GetSwitchValue", Quoted(name));
  const auto found = switches_.find(ToLowerAscii(name.ToString16()));
  // A missing switch and one without a value both give an empty string; HasSwitch tells them
  // apart.
  return found == switches_.end() ? CefString() : CefString(found->second);
}

void CommandLineImpl::GetSwitches(SwitchMap& switches) {
  switches.clear();
  for (const auto& [name, value] : switches_)
    switches[CefString(name)] = CefString(value);
}

void CommandLineImpl::AppendSwitch(const CefString& name) {
  // Drops any value the switch had before.
  if (CanChange("AppendSwitch"))
    switches_[ToLowerAscii(name.ToString16())] = String16();
}

void CommandLineImpl::AppendSwitchWithValue(const CefString& name,
                                            const CefString& value) {
  if (CanChange("AppendSwitchWithValue"))
    switches_[ToLowerAscii(name.ToString16())] = value.ToString16();
}

bool CommandLineImpl::HasArguments() { return !arguments_.empty(); }

void CommandLineImpl::GetArguments(ArgumentList& arguments) {
  arguments.clear();
  for (const String16& argument : arguments_)
    arguments.push_back(CefString(argument));
}

void CommandLineImpl::AppendArgument(const CefString& argument) {
  // Stored as given, even if it looks like a switch: an appended --x is an argument here, but
  // parsing the rebuilt text makes it a switch unless a -- argument precedes it.
  if (CanChange("AppendArgument")) arguments_.push_back(argument.ToString16());
}

void CommandLineImpl::PrependWrapper(const CefString& wrapper) {
  ReportUnimplemented("CefCommandLine::PrependWrapper");
}

}  // namespace cef_standin

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  standin::TraceCall("CreateCommandLine");
  const char* refuse = std::getenv(cef_standin::kNoCommandLineVariable);
  if (refuse && std::string_view(refuse) == "1") return nullptr;
  return new cef_standin::CommandLineImpl(/*traced=*/true);
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  // The process's own command line, which nothing may change.
  CefRefPtr<cef_standin::CommandLineImpl> global =
      new cef_standin::CommandLineImpl(/*traced=*/false);
  const wchar_t* text = GetCommandLineW();
  if (text) global->InitFromString(CefString(text));
  // Must follow InitFromString, which changes nothing on a read-only command line.
  global->MakeReadOnly();
  return global;
}
