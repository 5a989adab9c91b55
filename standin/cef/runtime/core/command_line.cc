#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/trace.h"
#include "common/windows_quoting.h"
#include "runtime/core/command_line_impl.h"

namespace cef_standin {
namespace {

// Set to "1" to make CreateCommandLine fail as a libcef of another API
// revision would.
constexpr char kNoCommandLineVariable[] = "PELLUCID_STANDIN_NO_COMMAND_LINE";

constexpr char16 kQuote = '"';
constexpr char16 kBackslash = '\\';

bool IsWhiteSpace(char16 c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The characters that separate tokens after the program.
bool IsBlank(char16 c) { return c == ' ' || c == '\t'; }

String16 Trim(const String16& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

String16 ToLowerAscii(String16 text) {
  for (char16& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char16>(c - 'A' + 'a');
  }
  return text;
}

bool StartsWith(const String16& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != static_cast<char16>(prefix[i])) return false;
  }
  return true;
}

// The length of the switch prefix `token` starts with, or 0.
size_t SwitchPrefixLength(const String16& token) {
  for (const char* prefix : {"--", "-", "/"}) {
    if (StartsWith(token, prefix)) return std::strlen(prefix);
  }
  return 0;
}

bool IsSwitchTerminator(const String16& token) {
  return token.size() == 2 && token[0] == '-' && token[1] == '-';
}

std::string Quoted(const CefString& text) {
  return standin::JsonQuote(
      std::basic_string_view<char16>(text.c_str(), text.length()));
}

}  // namespace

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
    const char16 c = text[i];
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
        if (++quotes == 3) {
          token += kQuote;
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      token += c;
      backslashes = 0;
      ++i;
    }
  }
  tokens.push_back(token);
  return tokens;
}

CommandLineImpl::CommandLineImpl(bool traced) : traced_(traced) {}

bool CommandLineImpl::IsValid() { return true; }

bool CommandLineImpl::IsReadOnly() { return false; }

void CommandLineImpl::InitFromString(const CefString& command_line) {
  if (traced_) standin::TraceCall("InitFromString", Quoted(command_line));
  const String16 text = Trim(command_line.ToString16());
  if (text.empty()) return;

  const std::vector<String16> tokens = SplitWindowsCommandLine(text);
  program_ = Trim(tokens[0]);
  switches_.clear();
  arguments_.clear();
  bool parse_switches = true;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const String16& token = tokens[i];
    if (IsSwitchTerminator(token)) parse_switches = false;
    const size_t prefix = parse_switches ? SwitchPrefixLength(token) : 0;
    if (prefix == 0 || prefix == token.size()) {
      arguments_.push_back(token);
      continue;
    }
    const size_t equals = token.find('=');
    const String16 name = ToLowerAscii(token.substr(
        prefix, equals == String16::npos ? String16::npos : equals - prefix));
    switches_[name] =
        equals == String16::npos ? String16() : token.substr(equals + 1);
  }
}

CefString CommandLineImpl::GetCommandLineString() {
  String16 text = standin::QuoteWindowsProgram(program_);
  for (const auto& [name, value] : switches_) {
    String16 item = String16(2, '-') + name;
    if (!value.empty()) item += String16(1, '=') + value;
    text += String16(1, ' ') + standin::QuoteWindowsArgument(item);
  }
  for (const String16& argument : arguments_)
    text += String16(1, ' ') + standin::QuoteWindowsArgument(argument);
  return text;
}

CefString CommandLineImpl::GetProgram() { return program_; }

bool CommandLineImpl::HasSwitches() { return !switches_.empty(); }

bool CommandLineImpl::HasSwitch(const CefString& name) {
  if (traced_) standin::TraceCall("HasSwitch", Quoted(name));
  return switches_.count(ToLowerAscii(name.ToString16())) != 0;
}

CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
  if (traced_) standin::TraceCall("GetSwitchValue", Quoted(name));
  const auto found = switches_.find(ToLowerAscii(name.ToString16()));
  return found == switches_.end() ? String16() : found->second;
}

bool CommandLineImpl::HasArguments() { return !arguments_.empty(); }

void CommandLineImpl::GetArguments(ArgumentList& arguments) {
  arguments.assign(arguments_.begin(), arguments_.end());
}

}  // namespace cef_standin

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  standin::TraceCall("CreateCommandLine");
  const char* refuse = std::getenv(cef_standin::kNoCommandLineVariable);
  if (refuse && std::string_view(refuse) == "1") return nullptr;
  return new cef_standin::CommandLineImpl(/*traced=*/true);
}
