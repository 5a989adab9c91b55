// The renderer's report writer over a socket pair: reports go out in order,
// also those that waited behind a full socket while the caller went on; a
// peer that has gone breaks the writer; a frame too large is refused.
#include "runtime/channel/report_writer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace {

using channel::Frame;
using channel::FrameDecoder;
using channel::FrameType;

Frame Console(int i) {
  Frame frame;
  frame.type = FrameType::kConsoleMessage;
  frame.browser_id = 1;
  frame.frame_id = i;
  frame.text = u"line";
  return frame;
}

class ReportWriterTest : public ::testing::Test {
 protected:
  ReportWriterTest() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    // A small buffer, so that a few reports fill the socket.
    const int size = 4096;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  ~ReportWriterTest() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }

  // Reads frames from the peer's end until `count` have come or it ends.
  std::vector<Frame> ReadFrames(size_t count) {
    std::vector<Frame> frames;
    channel::FrameReader reader;
    char buffer[8192];
    while (frames.size() < count) {
      if (reader.ReadSome(fds_[1], buffer, sizeof buffer) <= 0) break;
      Frame frame;
      std::string error;
      while (reader.Next(&frame, &error) == FrameDecoder::Status::kFrame) {
        frames.push_back(frame);
      }
    }
    return frames;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(ReportWriterTest, ReportsArriveInOrderAlsoThoseThatWaitedForRoom) {
  constexpr int kCount = 20000;
  ReportWriter writer(fds_[0]);
  // Nobody reads yet: the socket fills after a few reports, and the rest
  // wait for the writer's thread while Send returns at once.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(writer.Send(Console(i)));
  std::vector<Frame> frames;
  std::thread peer([&] { frames = ReadFrames(kCount); });
  EXPECT_TRUE(writer.Drain());
  peer.join();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(frames[i].frame_id, i);
  }
  // With the queue empty again, reports are written directly.
  ASSERT_TRUE(writer.Send(Console(kCount)));
  EXPECT_EQ(ReadFrames(1).at(0).frame_id, kCount);
}

TEST_F(ReportWriterTest, APeerThatHasGoneBreaksTheWriter) {
  ReportWriter writer(fds_[0]);
  close(fds_[1]);
  fds_[1] = -1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(writer.Send(Console(1)));  // dropped
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(writer.broken());
  EXPECT_FALSE(writer.Drain());
  EXPECT_TRUE(writer.Send(Console(2)));
  EXPECT_NE(err.find("cef stand-in: writing the channel to the browser "
                     "process: "),
            std::string::npos)
      << err;
}

TEST_F(ReportWriterTest, AFrameBeyondTheLimitsIsRefusedAndNothingIsWritten) {
  ReportWriter writer(fds_[0]);
  Frame large = Console(1);
  large.text.assign(channel::kMaxFramePayload / 2 + 1, u'x');
  EXPECT_FALSE(writer.Send(large));
  ASSERT_TRUE(writer.Send(Console(2)));
  EXPECT_TRUE(writer.Drain());
  EXPECT_EQ(ReadFrames(1).at(0).frame_id, 2);
}

}  // namespace
}  // namespace cef_standin
