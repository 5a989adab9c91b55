// The entry of Pellucid as a real process: how the command line decides
// whether CEF is entered, with which application object, and the exit code.
// The CEF stand-in's report mode shows what happened inside.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "include/cef_command_line.h"
#include "include/internal/cef_string.h"

extern char** environ;

namespace {

constexpr char kNoBrowserProcessError[] =
    "cef stand-in: no browser process to talk to (start this program from "
    "pellucid-host, or pass --standin-report=FILE)\n";

// The exit code stays -1 when the child could not be started or did not exit normally; a real exit
// status lies between 0 and 255, so the two can't be confused.
struct Outcome {
  int exit_code = -1;
  std::string standard_error;
};

// A file that can't be opened reads as an empty string. Where the difference between missing and
// empty matters, the tests ask Exists.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Runs `program` with exactly `argv` (argv[0] included) and the environment
// of this test plus `extra_environment`.
Outcome RunProgram(const std::string& program,
                   const std::vector<std::string>& argv,
                   const std::vector<std::string>& extra_environment,
                   const std::string& scratch_dir) {
  // These are pointers into the caller's strings, which must outlive the spawn. The cast is there
  // because posix_spawn takes char* entries, though it does not change them.
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment_text(extra_environment);
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "PELLUCID_STANDIN_", 17) != 0)
      environment_text.push_back(*entry);
  }
  // Pointers are taken only once the list of strings is complete: a later push_back could move the
  // strings and leave the pointers dangling.
  std::vector<char*> environment;
  for (std::string& entry : environment_text)
    environment.push_back(entry.data());
  environment.push_back(nullptr);

  const std::string stderr_path = scratch_dir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child as descriptor 2 and truncated, so each run's error text replaces that of
  // the run before in the same scratch directory.
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Outcome outcome;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno, so that value
  // goes to strerror.
  if (error != 0) {
    ADD_FAILURE() << "could not start " << program << ": "
                  << std::strerror(error);
    return outcome;
  }
  int status = 0;
  // Waiting comes before reading: the error file is complete only when the child has ended. A
  // child killed by a signal fails the test and leaves -1.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.standard_error = ReadFile(stderr_path);
  return outcome;
}

// A line break at the end of the text adds no empty line, while empty lines in the middle are
// kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The report's lines that are not the call trace: what start-up saw and
// what CefExecuteProcess returned.
std::vector<std::string> OutcomeLines(const std::vector<std::string>& report) {
  std::vector<std::string> lines;
  for (const std::string& line : report) {
    if (line.rfind("call ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// The JSON string literal at the start of `text`, decoded to UTF-16.
std::u16string JsonUnquote(const std::string& text) {
  std::u16string out;
  EXPECT_FALSE(text.empty() || text[0] != '"') << text;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return out;
    if (c != '\\') {
      // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
      // UTF-16 unit.
      out += static_cast<char16_t>(static_cast<unsigned char>(c));
      continue;
    }
    const char escape = text[++i];
    switch (escape) {
      case 'n':
        out += u'\n';
        break;
      case 't':
        out += u'\t';
        break;
      case 'r':
        out += u'\r';
        break;
      case 'u':
        out += static_cast<char16_t>(
            std::stoul(text.substr(i + 1, 4), nullptr, 16));
        i += 4;
        break;
      default:
        out += static_cast<char16_t>(escape);
        break;
    }
  }
  ADD_FAILURE() << "unterminated string: " << text;
  return out;
}

class ProcessEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "/pellucid-entry-XXXXXX";
    // mkdtemp writes the final name into the string itself. If it fails, scratch_dir_ stays empty
    // and TearDown, which still runs, has nothing to remove.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_dir_ = pattern;
    report_path_ = scratch_dir_ + "/report";
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + scratch_dir_ + "'";
    std::system(command.c_str());
  }

  std::string ReportSwitch() const {
    return "--standin-report=" + report_path_;
  }

  // Pellucid run under its own path, with `args` after it.
  Outcome RunPellucid(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = {PELLUCID_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(PELLUCID_EXE, argv, environment, scratch_dir_);
  }

  // The report's lines, without the API hash checks that CEF's wrapper
  // makes inside the functions the entry calls: only the entry's own check,
  // the first, is kept (the Wine tests leave them out too).
  std::vector<std::string> Report() const {
    std::vector<std::string> lines;
    bool hash_checked = false;
    for (std::string& line : Lines(ReadFile(report_path_))) {
      // The first check is kept in its place, so a test can still see where the entry makes it
      // among the other calls.
      if (line == "call cef_api_hash 0") {
        if (hash_checked) continue;
        hash_checked = true;
      }
      lines.push_back(std::move(line));
    }
    return lines;
  }

  std::string scratch_dir_;
  std::string report_path_;
};

const std::vector<std::string> kRendererOutcome = {
    "scheme client 17", "render_process_handler yes", "webkit_initialized yes",
    "exit_code 0"};
const std::vector<std::string> kOtherProcessOutcome = {
    "scheme client 17", "render_process_handler no", "webkit_initialized no",
    "exit_code 0"};

// An empty outcome means more than no lines: the report file must not exist at all.
struct EntryCase {
  const char* name;
  // Given after the program and the report switch.
  std::vector<std::string> args;
  std::vector<std::string> environment;
  int exit_code;
  // The report's outcome lines; empty when CEF is not to be entered.
  std::vector<std::string> outcome;
};

TEST_F(ProcessEntryTest, CommandLineDecidesTheApplicationObject) {
  // The rows show that the switch's name is matched in any case and its value exactly:
  // "--TYPE=renderer" gets the renderer's object, "--type=Renderer" does not. An empty value still
  // enters CEF, a missing switch does not. A result of -1 from CEF ends the process with 0, and 3
  // is passed on as 3.
  const EntryCase kCases[] = {
      {"no type switch", {}, {}, 0, {}},
      {"renderer", {"--type=renderer"}, {}, 0, kRendererOutcome},
      {"capital letter in the value",
       {"--type=Renderer"},
       {},
       0,
       kOtherProcessOutcome},
      {"trailing blank, quoted",
       {"--type=renderer "},
       {},
       0,
       kOtherProcessOutcome},
      {"empty value", {"--type="}, {}, 0, kOtherProcessOutcome},
      {"upper-case name", {"--TYPE=renderer"}, {}, 0, kRendererOutcome},
      {"slash prefix", {"/type=renderer"}, {}, 0, kRendererOutcome},
      {"after the switch terminator", {"--", "--type=renderer"}, {}, 0, {}},
      {"another kind", {"--type=gpu-process"}, {}, 0, kOtherProcessOutcome},
      {"CEF returns -1",
       {"--type=renderer", "--standin-exit-code=-1"},
       {},
       0,
       {"scheme client 17", "render_process_handler yes",
        "webkit_initialized yes", "exit_code -1"}},
      {"CEF returns 3",
       {"--type=gpu-process", "--standin-exit-code=3"},
       {},
       3,
       {"scheme client 17", "render_process_handler no",
        "webkit_initialized no", "exit_code 3"}},
      {"no command line object",
       {"--type=renderer"},
       {"PELLUCID_STANDIN_NO_COMMAND_LINE=1"},
       1,
       {}},
      {"libcef of another API hash",
       {"--type=renderer"},
       {"PELLUCID_STANDIN_API_HASH=0000000000000000000000000000000000000000"},
       1,
       {}},
  };
  for (const EntryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A report left by the row before would make a row that must not enter CEF look as if it had.
    std::remove(report_path_.c_str());
    // The report switch goes before the row's arguments, because one row begins with "--" and
    // nothing after that counts as a switch.
    std::vector<std::string> args = {ReportSwitch()};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const Outcome outcome = RunPellucid(args, c.environment);

    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.standard_error, "");
    if (c.outcome.empty()) {
      EXPECT_FALSE(Exists(report_path_)) << "CEF was entered";
    } else {
      EXPECT_EQ(OutcomeLines(Report()), c.outcome);
    }
  }
}

TEST_F(ProcessEntryTest, WithoutArgumentsEndsAtOnce) {
  const Outcome outcome = RunPellucid({});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.standard_error, "");  // CEF was not entered
}

TEST_F(ProcessEntryTest, WithoutBrowserProcessTheStandInSaysSo) {
  const Outcome outcome = RunPellucid({"--type=renderer"});
  EXPECT_EQ(outcome.exit_code, 70);
  EXPECT_EQ(outcome.standard_error, kNoBrowserProcessError);
}

// The three values are an empty one, a number with a letter after it and one beyond the range of a
// 32-bit int, which ends at 2147483647. The value is refused before any report is written.
TEST_F(ProcessEntryTest, StandInRejectsAnExitCodeThatIsNotAnInteger) {
  for (const char* value : {"", "3x", "99999999999"}) {
    SCOPED_TRACE(value);
    const Outcome outcome =
        RunPellucid({"--type=gpu-process", ReportSwitch(),
                     std::string("--standin-exit-code=") + value});
    EXPECT_EQ(outcome.exit_code, 70);
    EXPECT_EQ(outcome.standard_error,
              std::string("cef stand-in: --standin-exit-code=") + value +
                  " is not an integer\n");
    EXPECT_FALSE(Exists(report_path_));
  }
}

TEST_F(ProcessEntryTest, CallsComeInTheEntrysOrder) {
  const Outcome outcome =
      RunPellucid({"--type=renderer", ReportSwitch(), "--standin-exit-code=3"});
  ASSERT_EQ(outcome.exit_code, 3);

  const std::string command_line = std::string(PELLUCID_EXE) +
                                   " --type=renderer " + ReportSwitch() +
                                   " --standin-exit-code=3";
  // An empty string for SetDllDirectoryW takes the current directory out of the DLL search, which
  // only helps loads that come later, so it stands first. HasSwitch comes before GetSwitchValue
  // because an empty value alone would not tell "--type=" from no switch.
  EXPECT_EQ(Report(), (std::vector<std::string>{
                          "call SetDllDirectoryW \"\"",
                          "call cef_api_hash 0",
                          "call CefRunWinMainWithPreferredStackSize",
                          "call CefEnableHighDPISupport",
                          "call CreateCommandLine",
                          "call InitFromString \"" + command_line + "\"",
                          "call HasSwitch \"type\"",
                          "call GetSwitchValue \"type\"",
                          "call CefExecuteProcess",
                          "scheme client 17",
                          "render_process_handler yes",
                          "webkit_initialized yes",
                          "exit_code 3",
                      }));
}

// The program path at the head of the command line, quoted by Windows rules
// when it has a blank, and every argument as the process got it.
TEST_F(ProcessEntryTest, InitFromStringGetsTheWholeCommandLine) {
  const std::string dir = scratch_dir_ + "/with blank";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string program = dir + "/Pellucid";
  // The link gives the same executable a path with a blank in it, which forces the program's name
  // to be quoted.
  ASSERT_EQ(symlink(PELLUCID_EXE, program.c_str()), 0);
  // Both switches stand before "--" so that they still count. The rest are hard to quote: inner
  // quotes, an empty argument, a backslash at the end, characters outside ASCII and a tab. By
  // Windows rules two backslashes and a quote are written as five backslashes and a quote.
  const std::vector<std::string> argv = {
      program,     "--type=renderer", ReportSwitch(),
      "--",        "say \"hi\"",      "",
      "C:\\dir\\", "a\\\\\"b",        "\xc3\xa9\xf0\x9f\x98\x80",
      "x\ty",
  };

  const Outcome outcome = RunProgram(program, argv, {}, scratch_dir_);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.standard_error;

  const std::string kPrefix = "call InitFromString ";
  std::string init_line;
  for (const std::string& line : Report()) {
    if (line.rfind(kPrefix, 0) == 0) init_line = line.substr(kPrefix.size());
  }
  const std::u16string text = JsonUnquote(init_line);
  const std::u16string quoted_program =
      u"\"" + CefString(program).ToString16() + u"\" ";
  // If the text is shorter than the prefix, substr returns what there is and the comparison fails
  // without an exception.
  EXPECT_EQ(text.substr(0, quoted_program.size()), quoted_program);

  // libcef reads the line by Windows rules into what the arguments give.
  CefRefPtr<CefCommandLine> from_text = CefCommandLine::CreateCommandLine();
  from_text->InitFromString(text);
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  CefRefPtr<CefCommandLine> from_argv = CefCommandLine::CreateCommandLine();
  from_argv->InitFromArgv(static_cast<int>(args.size()), args.data());
  CefCommandLine::ArgumentList got;
  CefCommandLine::ArgumentList expected;
  from_text->GetArgv(got);
  from_argv->GetArgv(expected);
  // Comparing the parsed lists and not the text leaves the entry free in how it quotes, as long as
  // every argument comes back unchanged.
  EXPECT_EQ(got, expected);
  CefCommandLine::ArgumentList arguments;
  from_text->GetArguments(arguments);
  ASSERT_EQ(arguments.size(), 7u);  // "--" and the six after it
  EXPECT_EQ(arguments.back().ToString(), "x\ty");
}

}  // namespace
