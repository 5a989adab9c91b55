/*
 * Runs a command through the shell and hands back its exit status and output as strings. Each run
 * redirects into a fresh directory, whose files are read back before they are deleted. Input files
 * instead share one directory for the whole process, so writing a name again replaces its earlier
 * text.
 */
#include "tests/e2e/host_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"

namespace pellucid_testing {
namespace {

// Ends the quotes around each single quote: it's becomes 'it'\''s', one word to the shell.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// A file that can't be opened reads as "", just like an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  // A directory of the test process's own: test programs of several builds
  // run at once, and share the temporary directory.
  // Removed with what it holds when the test program ends.
  struct Directory {
    Directory() {
      std::string pattern = std::string(testing::TempDir()) + "pellucid-XXXXXX";
      // mkdtemp fills in the X's in place, so `pattern` then holds the real name.
      path = mkdtemp(pattern.data()) ? pattern + "/" : testing::TempDir();
    }
    ~Directory() {
      if (path != testing::TempDir()) std::filesystem::remove_all(path);
    }
    std::string path;
  };
  static Directory directory;
  const std::string path = directory.path + name;
  std::ofstream(path) << text;
  return path;
}

ToolRun RunHostTool(const std::string& host,
                    const std::vector<std::string>& args,
                    const std::string& shell_prefix, bool merged) {
  char dir[] = "/tmp/pellucid-host-test-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out";
  const std::string err = std::string(dir) + "/err";
  std::string command = shell_prefix + Quote(host);
  for (const std::string& arg : args) command += " " + Quote(arg);
  // 2>&1 must follow the stdout redirection, or stderr would miss the file.
  command += " >" + Quote(out) + (merged ? " 2>&1" : " 2>" + Quote(err)) +
             " </dev/null";
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
  return run;
}

}  // namespace pellucid_testing
