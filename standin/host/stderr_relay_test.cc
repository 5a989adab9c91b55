/*
 * Runs sample stderr lines through RelayedLine, always as process type "renderer", and compares
 * the whole returned string, marker and newline included.
 */
#include "host/stderr_relay.h"

#include <gtest/gtest.h>

namespace cef_standin {
namespace host {
namespace {

struct RelayCase {
  const char* name;
  const char* line;
  bool verbose;
  // Empty means the line is left out, since a line that is passed on has at least its marker and
  // newline.
  const char* relayed;
};

TEST(StderrRelayTest, LeavesOutOnlyWhatIsARowUnlessVerbose) {
  const RelayCase kCases[] = {
      {"console line", "console: hello", false, ""},
      {"console line, verbose", "console: hello", true,
       "renderer: console: hello\n"},
      {"uncaught exception", "uncaught exception: Error: x", false, ""},
      {"the frame's uncaught exception",
       "cef stand-in: uncaught exception in frame 1 (\"main\"): Error: x",
       false, ""},
      {"a stand-in warning", "cef stand-in: CefFrame::LoadURL is not "
       "implemented", false,
       "renderer: cef stand-in: CefFrame::LoadURL is not implemented\n"},
      {"a prefix that is not at the start", "x console: hello", false,
       "renderer: x console: hello\n"},
      {"a crash report", "AddressSanitizer: SEGV", false,
       "renderer: AddressSanitizer: SEGV\n"},
      {"control characters escaped", "oops \x1b[2J", false,
       "renderer: oops \\u001b[2J\n"},
  };
  for (const RelayCase& c : kCases) {
    EXPECT_EQ(RelayedLine("renderer", c.verbose, c.line), c.relayed)
        << c.name;
  }
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
