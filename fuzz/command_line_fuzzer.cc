// Fuzzes the process entry with arbitrary command lines: the text goes
// through InitFromString, the "type" classification and the entry's choice
// of application object, and every outcome is compared with a simple model
// of the rules written independently of the parser.
//
// Input: byte 0 is the exit code CEF is to return (as int8); the rest is
// the process command line as UTF-16LE code units (an odd last byte is
// dropped). The product runs as it ships, on CEF's wrapper: its command
// line is libcef.so's (the stand-in's, through CEF's C API), and the
// fuzzer plays the operating system and libcef's process runner: it
// defines the KERNEL32 calls and cef_execute_process itself (which the
// wrapper's CefExecuteProcess calls with the application object as a
// cef_app_t), so the entry runs unchanged in-process.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/process_entry.h"
#include "common/trace.h"
#include "include/capi/cef_app_capi.h"
#include "include/cef_app.h"
#include "libcef_dll/cpptoc/app_cpptoc.h"

namespace {

// What the fake OS and CEF saw of one run of the entry.
struct Observed {
  std::wstring command_line;  // what GetCommandLineW returns
  int cef_exit_code = 0;      // what CefExecuteProcess returns
  int execute_calls = 0;
  bool renderer_app = false;
  bool other_app = false;
  bool app_referenced_by_entry = false;
};
Observed* g_observed = nullptr;

// ---------------------------------------------------------------------------
// The model. Written from the rules, not from the parser: Windows splits
// the command line as CommandLineToArgvW does; CEF trims it, takes the
// first token as the program, and reads switches ("--", "-" or "/" and a
// name, optionally "=value"; names are ASCII case-insensitive; the last
// one wins) until a bare "--".

bool ModelWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' ||
         c == u'\r';
}

std::vector<std::u16string> ModelArgv(const std::u16string& text) {
  std::vector<std::u16string> argv;
  size_t i = 0;
  const size_t n = text.size();
  if (n == 0) return argv;
  // The program: quoted up to the next quote, or up to white space; no
  // escapes.
  std::u16string program;
  if (text[0] == u'"') {
    size_t close = text.find(u'"', 1);
    if (close == std::u16string::npos) close = n;
    program = text.substr(1, close - 1);
    i = close == n ? n : close + 1;
  } else {
    while (i < n && !ModelWhiteSpace(text[i])) program.push_back(text[i++]);
  }
  argv.push_back(program);

  bool in_token = false;
  bool in_quotes = false;
  std::u16string token;
  while (i < n) {
    const char16_t c = text[i];
    if ((c == u' ' || c == u'\t') && !in_quotes) {
      if (in_token) argv.push_back(token);
      token.clear();
      in_token = false;
      ++i;
      continue;
    }
    in_token = true;
    if (c == u'\\') {
      size_t run = 0;
      while (i < n && text[i] == u'\\') {
        ++run;
        ++i;
      }
      if (i < n && text[i] == u'"') {
        token.append(run / 2, u'\\');
        if (run % 2 == 1) {
          token.push_back(u'"');
          ++i;
        }
        // An even run leaves the quote to be read as a quote.
      } else {
        token.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (in_quotes && i + 1 < n && text[i + 1] == u'"') {
        // A doubled quote inside quotes is a literal quote and closes them.
        token.push_back(u'"');
        in_quotes = false;
        i += 2;
      } else {
        in_quotes = !in_quotes;
        ++i;
      }
      continue;
    }
    token.push_back(c);
    ++i;
  }
  if (in_token) argv.push_back(token);
  return argv;
}

struct ModelOutcome {
  bool has_type = false;
  std::u16string type;
};

ModelOutcome Model(const std::u16string& raw) {
  size_t begin = 0, end = raw.size();
  while (begin < end && ModelWhiteSpace(raw[begin])) ++begin;
  while (end > begin && ModelWhiteSpace(raw[end - 1])) --end;
  ModelOutcome outcome;
  const std::vector<std::u16string> argv =
      ModelArgv(raw.substr(begin, end - begin));
  for (size_t k = 1; k < argv.size(); ++k) {
    const std::u16string& arg = argv[k];
    if (arg == u"--") break;
    size_t prefix = 0;
    if (arg.rfind(u"--", 0) == 0) {
      prefix = 2;
    } else if (!arg.empty() && (arg[0] == u'-' || arg[0] == u'/')) {
      prefix = 1;
    }
    if (prefix == 0 || arg.size() == prefix) continue;
    const size_t equals = arg.find(u'=', prefix);
    std::u16string name =
        arg.substr(prefix, equals == std::u16string::npos ? std::u16string::npos
                                                          : equals - prefix);
    for (char16_t& c : name) {
      if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    }
    if (name != u"type") continue;
    outcome.has_type = true;
    outcome.type = equals == std::u16string::npos ? std::u16string()
                                                  : arg.substr(equals + 1);
  }
  return outcome;
}

// ---------------------------------------------------------------------------

void Check(bool condition, const char* what, const std::u16string& input) {
  if (condition) return;
  std::fprintf(stderr, "command line fuzzer: %s for %s\n", what,
               standin::JsonQuote(input).c_str());
  std::abort();
}

// The wide text Windows would hand out for `units`: UTF-16 where wchar_t is
// 16 bits, code points (lone surrogates kept) where it is 32.
std::wstring ToWide(const std::u16string& units) {
  std::wstring wide;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (sizeof(wchar_t) == 4 && c >= 0xd800 && c < 0xdc00 &&
        i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
        units[i + 1] < 0xe000) {
      wide.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xd800) << 10) +
                                          (units[i + 1] - 0xdc00)));
      ++i;
    } else {
      wide.push_back(static_cast<wchar_t>(c));
    }
  }
  return wide;
}

}  // namespace

// --- The fake operating system ----------------------------------------------

BOOL WINAPI SetDllDirectoryW(LPCWSTR) { return TRUE; }
LPWSTR WINAPI GetCommandLineW() { return g_observed->command_line.data(); }
DWORD WINAPI GetCurrentProcessId() { return 1; }
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX) { return FALSE; }

// --- The fake process runner, libcef's side of CEF's C API -----------------

extern "C" {

void cef_enable_highdpi_support(void) {}

int cef_execute_process(const cef_main_args_t*, cef_app_t* application,
                        void* windows_sandbox_info) {
  ++g_observed->execute_calls;
  if (!application) return g_observed->cef_exit_code;
  // What libcef learns of the application object: whether it has a render
  // process handler (only the renderer's has one).
  cef_render_process_handler_t* handler =
      application->get_render_process_handler
          ? application->get_render_process_handler(application)
          : nullptr;
  g_observed->renderer_app = handler != nullptr;
  g_observed->other_app = handler == nullptr;
  if (handler) handler->base.release(&handler->base);
  // The entry's own reference, besides the one the wrapper passed to this
  // call (which is libcef's to release).
  CefRefPtr<CefApp> object = CefAppCppToC::Get(application);
  g_observed->app_referenced_by_entry =
      object && !object->HasOneRef() && !windows_sandbox_info;
  object = nullptr;
  application->base.release(&application->base);
  return g_observed->cef_exit_code;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Observed observed;
  g_observed = &observed;
  observed.cef_exit_code = static_cast<int8_t>(data[0]);
  std::u16string input;
  for (size_t i = 1; i + 1 < size; i += 2)
    input.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  observed.command_line = ToWide(input);

  // The process's command line ends at its first NUL.
  const std::u16string text = input.substr(0, input.find(u'\0'));
  standin::ClearTraceForTesting();
  const int exit_code = pellucid::RunSubProcess(nullptr);
  // What reached libcef, without the API hash checks that CEF's wrapper
  // makes inside the functions the entry calls.
  std::vector<std::string> calls;
  for (std::string& call : standin::TracedCalls()) {
    if (call != "call cef_api_hash 0") calls.push_back(std::move(call));
  }
  standin::ClearTraceForTesting();

  const ModelOutcome model = Model(text);
  Check(!calls.empty() && calls[0] == "call CreateCommandLine",
        "CreateCommandLine not first", input);
  // InitFromString gets the whole text, the program path included; CEF's
  // wrapper passes an empty text on to libcef as no call at all.
  size_t next = 1;
  if (!text.empty()) {
    Check(calls.size() > next &&
              calls[next] == "call InitFromString " + standin::JsonQuote(text),
          "InitFromString got another text", input);
    ++next;
  }
  Check(calls.size() > next && calls[next] == "call HasSwitch \"type\"",
        "no HasSwitch(\"type\")", input);
  ++next;
  if (!model.has_type) {
    Check(calls.size() == next, "switch read without a type switch", input);
    Check(observed.execute_calls == 0, "CEF entered without a type switch",
          input);
    Check(exit_code == 0, "exit code not 0 without a type switch", input);
    return 0;
  }
  Check(calls.size() == next + 1 &&
            calls[next] == "call GetSwitchValue \"type\"",
        "type switch not read", input);
  Check(observed.execute_calls == 1, "CefExecuteProcess not called once",
        input);
  Check(observed.app_referenced_by_entry, "entry holds no reference", input);
  if (model.type == u"renderer") {
    Check(observed.renderer_app, "renderer without a RendererApp", input);
  } else {
    Check(observed.other_app, "other kind without an OtherProcessApp", input);
  }
  Check(exit_code == (observed.cef_exit_code < 0 ? 0 : observed.cef_exit_code),
        "exit code not CEF's (negative as 0)", input);
  return 0;
}
