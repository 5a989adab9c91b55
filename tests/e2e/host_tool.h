// Running pellucid-host as its users do, for the tests of its behaviour: the
// tool as a process, its exit status, stdout and stderr.
#ifndef PELLUCID_TESTS_E2E_HOST_TOOL_H_
#define PELLUCID_TESTS_E2E_HOST_TOOL_H_

#include <string>
#include <vector>

namespace pellucid_testing {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path);
// `text` in a file of a temporary directory of the test process's own;
// returns its path.
std::string WriteTemp(const std::string& name, const std::string& text);

// Runs `host` with `args`, stdin empty, stdout and stderr through files of a
// directory of its own (tests run in parallel). `shell_prefix` goes before
// it on the shell's command line ("ulimit -s 256; "). With `merged`, stderr
// goes into `out` too, in the order written, and `err` stays empty.
ToolRun RunHostTool(const std::string& host,
                    const std::vector<std::string>& args,
                    const std::string& shell_prefix = "", bool merged = false);

}  // namespace pellucid_testing

#endif  // PELLUCID_TESTS_E2E_HOST_TOOL_H_
