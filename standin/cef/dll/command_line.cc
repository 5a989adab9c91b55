#include "command_line.h"

#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "strings.h"
#include "trace.h"

namespace cef_dll {
namespace {

// Set to "1" to make cef_command_line_create fail.
constexpr char kNoCommandLineVariable[] = "PELLUCID_STANDIN_NO_COMMAND_LINE";

// The program, then the switches as given or appended, then the arguments:
// argv[0..begin_args) are the program and the switches.
struct CommandLineState {
  std::vector<std::wstring> argv{std::wstring()};
  std::map<std::wstring, std::wstring> switches;
  size_t begin_args = 1;
  bool traced = false;
};

// What a cef_command_line_t* points at: the C API structure first.
struct CommandLineObject {
  cef_command_line_t api;
  volatile LONG references;
  CommandLineState* state;
};

CommandLineState& State(cef_command_line_t* self) {
  return *reinterpret_cast<CommandLineObject*>(self)->state;
}

bool IsWhiteSpace(wchar_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::wstring ToLowerAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<wchar_t>(c - 'A' + 'a');
  }
  return text;
}

size_t SwitchPrefixLength(const std::wstring& arg) {
  for (const wchar_t* prefix : {L"--", L"-", L"/"}) {
    if (arg.compare(0, std::wcslen(prefix), prefix) == 0)
      return std::wcslen(prefix);
  }
  return 0;
}

// `arg` quoted so that CommandLineToArgvW gives it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

void AppendSwitch(CommandLineState& state, const std::wstring& name,
                  const std::wstring& value) {
  std::wstring key = ToLowerAscii(name);
  const size_t prefix = SwitchPrefixLength(key);
  std::wstring item = prefix == 0 ? L"--" + key : key;
  key.erase(0, prefix);
  if (!value.empty()) item += L"=" + value;
  state.switches[key] = value;
  state.argv.insert(state.argv.begin() + state.begin_args++, item);
}

void Reset(CommandLineState& state) {
  state.argv.assign(1, std::wstring());
  state.switches.clear();
  state.begin_args = 1;
}

void Parse(CommandLineState& state, const std::wstring& text) {
  const std::wstring trimmed = Trim(text);
  if (trimmed.empty()) return;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(trimmed.c_str(), &count);
  if (!args) {
    PrintError("CommandLineToArgvW failed on the command line");
    return;
  }
  Reset(state);
  state.argv[0] = Trim(args[0]);
  bool parse_switches = true;
  for (int i = 1; i < count; ++i) {
    const std::wstring arg = args[i];
    parse_switches = parse_switches && arg != L"--";
    const size_t prefix = parse_switches ? SwitchPrefixLength(arg) : 0;
    if (prefix == 0 || prefix == arg.size()) {
      state.argv.push_back(arg);
      continue;
    }
    const size_t equals = arg.find(L'=');
    if (equals == std::wstring::npos) {
      AppendSwitch(state, arg, std::wstring());
    } else {
      AppendSwitch(state, arg.substr(0, equals), arg.substr(equals + 1));
    }
  }
  LocalFree(args);
}

// The C API's functions are __stdcall (CEF_CALLBACK).
void CEF_CALLBACK AddRef(cef_base_ref_counted_t* self) {
  InterlockedIncrement(&reinterpret_cast<CommandLineObject*>(self)->references);
}
int CEF_CALLBACK Release(cef_base_ref_counted_t* self) {
  auto* object = reinterpret_cast<CommandLineObject*>(self);
  if (InterlockedDecrement(&object->references) != 0) return 0;
  delete object->state;
  delete object;
  return 1;
}
int CEF_CALLBACK HasOneRef(cef_base_ref_counted_t* self) {
  return reinterpret_cast<CommandLineObject*>(self)->references == 1;
}
int CEF_CALLBACK HasAtLeastOneRef(cef_base_ref_counted_t* self) {
  return reinterpret_cast<CommandLineObject*>(self)->references >= 1;
}

int CEF_CALLBACK IsValid(cef_command_line_t*) { return 1; }
int CEF_CALLBACK IsReadOnly(cef_command_line_t*) { return 0; }

cef_command_line_t* CEF_CALLBACK Copy(cef_command_line_t* self) {
  cef_command_line_t* copy = NewCommandLine(false);
  State(copy) = State(self);
  return copy;
}

void CEF_CALLBACK InitFromArgv(cef_command_line_t*, int, const char* const*) {
  // CEF's command lines take their text from init_from_string on Windows.
  PrintError("init_from_argv is not supported on Windows");
}

void CEF_CALLBACK InitFromStringApi(cef_command_line_t* self,
                                    const cef_string_t* command_line) {
  const std::wstring text = ToWide(command_line);
  if (State(self).traced) TraceCall("init_from_string", JsonQuote(text));
  Parse(State(self), text);
}

void CEF_CALLBACK ResetApi(cef_command_line_t* self) { Reset(State(self)); }

void CEF_CALLBACK GetArgv(cef_command_line_t* self, cef_string_list_t argv) {
  for (const std::wstring& arg : State(self).argv) {
    cef_string_t item = {};
    SetString(arg, &item);
    cef_string_list_append(argv, &item);
    cef_string_clear(&item);
  }
}

cef_string_userfree_t CEF_CALLBACK
GetCommandLineString(cef_command_line_t* self) {
  const CommandLineState& state = State(self);
  std::wstring text = state.argv[0].find_first_of(L" \t") == std::wstring::npos
                          ? state.argv[0]
                          : L"\"" + state.argv[0] + L"\"";
  for (size_t i = 1; i < state.argv.size(); ++i)
    text += L" " + Quote(state.argv[i]);
  return NewUserFreeString(text);
}

cef_string_userfree_t CEF_CALLBACK GetProgram(cef_command_line_t* self) {
  return NewUserFreeString(State(self).argv[0]);
}

void CEF_CALLBACK SetProgram(cef_command_line_t* self,
                             const cef_string_t* program) {
  State(self).argv[0] = Trim(ToWide(program));
}

int CEF_CALLBACK HasSwitches(cef_command_line_t* self) {
  return !State(self).switches.empty();
}

int CEF_CALLBACK HasSwitchApi(cef_command_line_t* self,
                              const cef_string_t* name) {
  const std::wstring text = ToWide(name);
  if (State(self).traced) TraceCall("has_switch", JsonQuote(text));
  return HasSwitch(self, ToLowerAscii(text));
}

cef_string_userfree_t CEF_CALLBACK GetSwitchValueApi(cef_command_line_t* self,
                                                     const cef_string_t* name) {
  const std::wstring text = ToWide(name);
  if (State(self).traced) TraceCall("get_switch_value", JsonQuote(text));
  return NewUserFreeString(GetSwitchValue(self, ToLowerAscii(text)));
}

void CEF_CALLBACK GetSwitches(cef_command_line_t* self,
                              cef_string_map_t switches) {
  for (const auto& [name, value] : State(self).switches) {
    cef_string_t key = {};
    cef_string_t item = {};
    SetString(name, &key);
    SetString(value, &item);
    cef_string_map_append(switches, &key, &item);
    cef_string_clear(&key);
    cef_string_clear(&item);
  }
}

void CEF_CALLBACK AppendSwitchApi(cef_command_line_t* self,
                                  const cef_string_t* name) {
  AppendSwitch(State(self), ToWide(name), std::wstring());
}

void CEF_CALLBACK AppendSwitchWithValue(cef_command_line_t* self,
                                        const cef_string_t* name,
                                        const cef_string_t* value) {
  AppendSwitch(State(self), ToWide(name), ToWide(value));
}

int CEF_CALLBACK HasArguments(cef_command_line_t* self) {
  return State(self).argv.size() > State(self).begin_args;
}

void CEF_CALLBACK GetArguments(cef_command_line_t* self,
                               cef_string_list_t arguments) {
  const CommandLineState& state = State(self);
  for (size_t i = state.begin_args; i < state.argv.size(); ++i) {
    cef_string_t item = {};
    SetString(state.argv[i], &item);
    cef_string_list_append(arguments, &item);
    cef_string_clear(&item);
  }
}

void CEF_CALLBACK AppendArgument(cef_command_line_t* self,
                                 const cef_string_t* argument) {
  State(self).argv.push_back(ToWide(argument));
}

void CEF_CALLBACK PrependWrapper(cef_command_line_t* self,
                                 const cef_string_t* wrapper) {
  // The wrapper's words, split at blanks, go before the program.
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : ToWide(wrapper) + L" ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  CommandLineState& state = State(self);
  state.argv.insert(state.argv.begin(), words.begin(), words.end());
  state.begin_args += words.size();
}

}  // namespace

cef_command_line_t* NewCommandLine(bool traced) {
  auto* object = new CommandLineObject{};
  object->references = 1;
  object->state = new CommandLineState();
  object->state->traced = traced;
  cef_command_line_t& api = object->api;
  api.base.size = sizeof(cef_command_line_t);
  api.base.add_ref = AddRef;
  api.base.release = Release;
  api.base.has_one_ref = HasOneRef;
  api.base.has_at_least_one_ref = HasAtLeastOneRef;
  api.is_valid = IsValid;
  api.is_read_only = IsReadOnly;
  api.copy = Copy;
  api.init_from_argv = InitFromArgv;
  api.init_from_string = InitFromStringApi;
  api.reset = ResetApi;
  api.get_argv = GetArgv;
  api.get_command_line_string = GetCommandLineString;
  api.get_program = GetProgram;
  api.set_program = SetProgram;
  api.has_switches = HasSwitches;
  api.has_switch = HasSwitchApi;
  api.get_switch_value = GetSwitchValueApi;
  api.get_switches = GetSwitches;
  api.append_switch = AppendSwitchApi;
  api.append_switch_with_value = AppendSwitchWithValue;
  api.has_arguments = HasArguments;
  api.get_arguments = GetArguments;
  api.append_argument = AppendArgument;
  api.prepend_wrapper = PrependWrapper;
  return &api;
}

bool HasSwitch(cef_command_line_t* command_line, const std::wstring& name) {
  return State(command_line).switches.count(name) != 0;
}

std::wstring GetSwitchValue(cef_command_line_t* command_line,
                            const std::wstring& name) {
  const auto& switches = State(command_line).switches;
  const auto found = switches.find(name);
  return found == switches.end() ? std::wstring() : found->second;
}

void InitFromString(cef_command_line_t* command_line,
                    const std::wstring& text) {
  Parse(State(command_line), text);
}

}  // namespace cef_dll

CEF_EXPORT cef_command_line_t* cef_command_line_create(void) {
  cef_dll::TraceCall("cef_command_line_create");
  const char* refuse = std::getenv(cef_dll::kNoCommandLineVariable);
  if (refuse && std::strcmp(refuse, "1") == 0) return nullptr;
  return cef_dll::NewCommandLine(true);
}
