// The renderer's report writer over a socket pair: reports go out in order,
// also those that waited behind a full socket while the caller went on; a
// peer that has gone breaks the writer; a frame too large is refused.
#include "runtime/channel/report_writer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace {

using wire::Frame;
using wire::FrameDecoder;
using wire::FrameType;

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
    wire::FrameReader reader;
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

// Whatever the reader's pace, the writer holds what waits (at most
// kMaxQueued and a frame) and what was written since the last drop
// (FrameWriter::kDropWrittenAt or as much as waits), in a buffer grown by
// doubling: never the 40 MB written in all.
TEST_F(ReportWriterTest, TheQueueHoldsBoundedMemoryWhateverTheReadersPace) {
  constexpr int kCount = 2000;
  Frame report = Console(0);
  report.text.assign(10 * 1024, u'r');
  const size_t frame_size = [&] {
    std::string bytes;
    EXPECT_TRUE(wire::EncodeFrame(report, &bytes));
    return bytes.size();
  }();
  const size_t bound = 4 * (ReportWriter::kMaxQueued + 2 * frame_size);
  struct Pace {
    const char* name;
    size_t read_size;
    int pause_us;
  };
  const Pace kPaces[] = {{"fast", 64 * 1024, 0}, {"slow", 4096, 20}};
  for (const Pace& pace : kPaces) {
    SCOPED_TRACE(pace.name);
    ReportWriter writer(fds_[0]);
    size_t received = 0;
    std::thread peer([&] {
      std::vector<char> buffer(pace.read_size);
      for (;;) {
        const ssize_t got = read(fds_[1], buffer.data(), buffer.size());
        if (got <= 0) break;
        received += static_cast<size_t>(got);
        if (received == kCount * frame_size) break;
        if (pace.pause_us) usleep(pace.pause_us);
      }
    });
    size_t most_held = 0;
    for (int i = 0; i < kCount; ++i) {
      report.frame_id = i;
      ASSERT_TRUE(writer.Send(report));
      most_held = std::max(most_held, writer.HeldBytesForTesting());
    }
    EXPECT_TRUE(writer.Drain());
    peer.join();
    EXPECT_EQ(received, kCount * frame_size);
    EXPECT_LE(most_held, bound);
  }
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
  large.text.assign(wire::kMaxFramePayload / 2 + 1, u'x');
  EXPECT_FALSE(writer.Send(large));
  ASSERT_TRUE(writer.Send(Console(2)));
  EXPECT_TRUE(writer.Drain());
  EXPECT_EQ(ReadFrames(1).at(0).frame_id, 2);
}

}  // namespace
}  // namespace cef_standin
