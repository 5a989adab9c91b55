// The renderer that libcef.so's test interface runs over a socket for the
// renderer channel fuzzer and the soak (cef_standin_test_run_channel_renderer):
// the product on CEF's wrapper, at the end of the channel as a renderer
// sub-process is, whatever this process's command line says; it ends with
// the exit code the browser process asks for, or the stand-in's code for a
// channel that broke first.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/renderer_app.h"
#include "libcef_dll/cpptoc/app_cpptoc.h"
#include "test_api/cef_standin_test.h"
#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace pellucid {
namespace {

using cef_standin::wire::Frame;
using cef_standin::wire::FrameDecoder;
using cef_standin::wire::FrameReader;
using cef_standin::wire::FrameType;
using cef_standin::wire::FrameWriter;

Frame Request(FrameType type, int browser_id = 0, int64_t frame_id = 0) {
  Frame request;
  request.type = type;
  request.browser_id = browser_id;
  request.frame_id = frame_id;
  return request;
}

// Runs the product's renderer over a socket on a thread of its own, writes
// `requests` (numbered in order) and then `tail` as the browser process,
// closes its side for writing and reads every report until the renderer
// closes the channel. Returns the renderer's exit code.
int RunRenderer(std::vector<Frame> requests, const std::string& tail,
                std::vector<Frame>* reports) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
    ADD_FAILURE() << "socketpair";
    return -2;
  }
  int exit_code = -2;
  std::thread renderer([&exit_code, fd = sockets[1]] {
    exit_code = cef_standin_test_run_channel_renderer(
        CefAppCppToC::Wrap(new RendererApp()), fd);
  });
  FrameWriter stream;
  uint32_t sequence = 0;
  for (Frame& request : requests) {
    request.sequence = ++sequence;
    EXPECT_TRUE(stream.Queue(request));
  }
  stream.QueueRaw(tail);
  while (!stream.empty()) {
    if (stream.WriteSome(sockets[0]) < 0 && errno != EINTR) break;
  }
  shutdown(sockets[0], SHUT_WR);
  FrameReader reader;
  char buffer[1 << 16];
  for (;;) {
    Frame report;
    std::string error;
    const FrameDecoder::Status status = reader.Next(&report, &error);
    if (status == FrameDecoder::Status::kFrame) {
      reports->push_back(std::move(report));
      continue;
    }
    EXPECT_NE(status, FrameDecoder::Status::kError) << error;
    if (status == FrameDecoder::Status::kError) break;
    const ssize_t got = reader.ReadSome(sockets[0], buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0 && errno != EINTR) break;
  }
  close(sockets[0]);
  renderer.join();
  return exit_code;
}

TEST(ChannelRendererTest, TheProductRunsAsARendererAndEndsWithTheCodeAskedFor) {
  Frame frame = Request(FrameType::kCreateFrame, 1, 10);
  frame.name = "main";
  frame.url = "https://app.example/";
  Frame script = Request(FrameType::kRunScript, 1, 10);
  script.url = "page.js";
  script.text = u"cef_execute_command('over the channel'); 'ran'";
  Frame end = Request(FrameType::kEnd);
  end.exit_code = 7;
  std::vector<Frame> reports;
  EXPECT_EQ(RunRenderer({Request(FrameType::kCreateBrowser, 1), frame,
                         Request(FrameType::kCreateContext, 1, 10), script,
                         end},
                        "", &reports),
            7);

  ASSERT_FALSE(reports.empty());
  // A renderer, though this process's command line names no type.
  EXPECT_EQ(reports[0].type, FrameType::kStartup);
  EXPECT_EQ(reports[0].process_type, "renderer");
  EXPECT_TRUE(reports[0].has_render_process_handler);
  ASSERT_EQ(reports[0].schemes.size(), 1u);
  EXPECT_EQ(reports[0].schemes[0].name, u"client");
  std::vector<std::u16string> sent;
  for (const Frame& report : reports) {
    EXPECT_NE(report.type, FrameType::kRequestRefused) << report.sequence;
    if (report.type == FrameType::kProcessMessageSent) {
      EXPECT_EQ(report.browser_id, 1);
      EXPECT_EQ(report.frame_id, 10);
      sent.push_back(report.message.name);
      ASSERT_EQ(report.message.arguments.size(), 1u);
      EXPECT_EQ(report.message.arguments[0].string_value, u"over the channel");
    }
    if (report.type == FrameType::kScriptResult) {
      EXPECT_TRUE(report.flag);
      EXPECT_EQ(report.text, u"ran");
    }
  }
  EXPECT_EQ(sent, std::vector<std::u16string>{u"cef_execute_command"});
}

TEST(ChannelRendererTest, AChannelThatBreaksEndsTheRendererWithTheStandInsCode) {
  struct Case {
    const char* name;
    std::vector<Frame> requests;
    std::string tail;
  };
  const Case kCases[] = {
      {"closed before the end", {Request(FrameType::kCreateBrowser, 1)}, ""},
      {"a frame cut short", {}, std::string("\x20\x00\x00\x00\x02", 5)},
      {"not a frame at all", {}, std::string(64, '\xff')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> reports;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunRenderer(c.requests, c.tail, &reports),
              CEF_STANDIN_TEST_EXIT_NO_BROWSER_PROCESS);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cef stand-in: "),
              std::string::npos);
  }
}

TEST(ChannelRendererTest, WithoutAnApplicationObjectNothingRunsAndTheSocketCloses) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  EXPECT_EQ(cef_standin_test_run_channel_renderer(nullptr, sockets[1]), -1);
  // The renderer's end is closed: the other end reads the end of stream.
  char byte;
  EXPECT_EQ(read(sockets[0], &byte, 1), 0);
  close(sockets[0]);
}

}  // namespace
}  // namespace pellucid
