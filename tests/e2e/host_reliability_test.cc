// pellucid-host under what its users and their pages do to it: a reader of
// its output that stalls, bad input of every kind, renderers that lie. Each
// gets its exit status and a clear message, and nothing crashes.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/host_tool.h"

namespace {

using pellucid_testing::ReadFile;
using pellucid_testing::ToolRun;
using pellucid_testing::WriteTemp;

ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& shell_prefix = "") {
  return pellucid_testing::RunHostTool(PELLUCID_HOST, args, shell_prefix);
}

// A reader that stalls (a pager, Ctrl-S on a terminal) holds the host in its
// own writes far past --timeout: the run slows down, loses nothing, and the
// renderer is not blamed.
TEST(HostReliabilityTest, AStalledReaderLosesNothingAndBlamesNoOne) {
  constexpr int kMessages = 20000;  // far more than a pipe holds
  const std::string page = WriteTemp(
      "many.js", "for (let i = 0; i < " + std::to_string(kMessages) +
                     "; i++) cef_execute_command('c' + i);");
  const std::string err = std::string(testing::TempDir()) + "stalled.err";
  const std::string command = std::string("'") + PELLUCID_HOST +
                              "' --json --timeout 1 '" + page + "' 2>'" + err +
                              "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  sleep(3);  // three times the timeout, with the pipe full
  std::string text;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;)
    text.append(chunk, n);
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
  EXPECT_EQ(ReadFile(err), "");
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, kMessages + 1u);  // and {"exit":0}
  EXPECT_NE(text.find("{\"string\":\"c19999\"}"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 11), "{\"exit\":0}\n");
}

}  // namespace
