// The renderer's report writer over a socket pair: reports go out in order,
// also those that waited behind a full socket while the caller went on; a
// peer that has gone breaks the writer; a frame too large is refused; a
// sleeping reader of the ring is woken once, and not by a report that rides
// with the next.
#include "runtime/channel/report_writer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "wire/frame_stream.h"
#include "wire/report_ring.h"
#include "wire/shared_memory.h"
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

// Through a report ring, reports go into the ring; one with a region, or
// too large for the ring, goes over the socket behind a report_on_socket
// frame that keeps its place: read in that order, every report comes in
// the order it was sent.
TEST_F(ReportWriterTest, ThroughTheRingReportsKeepTheirOrderWithTheSocketsOnes) {
  std::string error;
  std::unique_ptr<wire::ReportRing> ring = wire::ReportRing::Create(&error);
  ASSERT_TRUE(ring) << error;
  ReportWriter writer(fds_[0], wire::ReportRing::Map(dup(ring->fd()), &error));
  std::unique_ptr<wire::SharedMemory> region =
      wire::SharedMemory::Create(64, &error);
  ASSERT_TRUE(region && region->Seal(&error)) << error;
  const std::shared_ptr<const wire::SharedMemory> shared = std::move(region);
  // The socket's reports are read as they come, as the host does.
  std::vector<Frame> on_socket;
  std::thread peer([&] { on_socket = ReadFrames(9); });
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i) {
    Frame report = Console(i);
    if (i % 500 == 7) {
      report.type = FrameType::kSharedMessageSent;
      report.message.name = u"shared";
      report.message.shared = shared;
    } else if (i % 1000 == 300) {
      report.text.assign(wire::ReportRing::kMaxFrameInRing, u'l');
    }
    ASSERT_TRUE(writer.Send(report));
  }
  EXPECT_TRUE(writer.Drain());
  peer.join();
  ASSERT_EQ(on_socket.size(), 9u);

  const char* first;
  const char* second;
  size_t first_size, second_size;
  ASSERT_TRUE(
      ring->Readable(&first, &first_size, &second, &second_size, &error));
  FrameDecoder ring_frames;
  ring_frames.Append(first, first_size);
  ring_frames.Append(second, second_size);
  std::vector<int64_t> order;
  size_t next_on_socket = 0;
  Frame frame;
  while (ring_frames.Next(&frame, &error) == FrameDecoder::Status::kFrame) {
    if (frame.type == FrameType::kReportOnSocket) {
      ASSERT_LT(next_on_socket, on_socket.size());
      frame = on_socket[next_on_socket++];
    }
    order.push_back(frame.frame_id);
  }
  EXPECT_EQ(next_on_socket, on_socket.size());
  ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
}

// A sleeping reader is woken once per sleep, by the first report that may
// wake it; a report that rides with the next is in the ring all the same.
TEST_F(ReportWriterTest, AReportThatRidesWithTheNextWakesNoSleepingReader) {
  std::string error;
  std::unique_ptr<wire::ReportRing> ring = wire::ReportRing::Create(&error);
  ASSERT_TRUE(ring) << error;
  ReportWriter writer(fds_[0], wire::ReportRing::Map(dup(ring->fd()), &error));
  ASSERT_TRUE(ring->PrepareToSleep());
  ASSERT_TRUE(writer.Send(Console(1), ReportWriter::Wake::kWithNext));
  EXPECT_TRUE(ring->HasUnread());
  char byte;
  EXPECT_EQ(recv(fds_[1], &byte, 1, MSG_DONTWAIT | MSG_PEEK), -1)
      << "a wake-up for a report that rides with the next";
  ASSERT_TRUE(writer.Send(Console(2)));
  ASSERT_TRUE(writer.Send(Console(3)));
  ASSERT_TRUE(writer.Drain());
  shutdown(fds_[0], SHUT_WR);
  const std::vector<Frame> on_socket = ReadFrames(2);
  ASSERT_EQ(on_socket.size(), 1u);
  EXPECT_EQ(on_socket[0].type, FrameType::kRingWake);

  const char* first;
  const char* second;
  size_t first_size, second_size;
  ASSERT_TRUE(
      ring->Readable(&first, &first_size, &second, &second_size, &error));
  FrameDecoder ring_frames;
  ring_frames.Append(first, first_size);
  ring_frames.Append(second, second_size);
  std::vector<int64_t> order;
  Frame frame;
  while (ring_frames.Next(&frame, &error) == FrameDecoder::Status::kFrame) {
    order.push_back(frame.frame_id);
  }
  EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3}));
}

// A reader that sleeps for a batch is not woken by batched reports below a
// batch, but before the writer's process waits: one wake for all of them.
TEST_F(ReportWriterTest, BatchedReportsWakeABatchSleepBeforeTheWriterWaits) {
  std::string error;
  std::unique_ptr<wire::ReportRing> ring = wire::ReportRing::Create(&error);
  ASSERT_TRUE(ring) << error;
  ReportWriter writer(fds_[0], wire::ReportRing::Map(dup(ring->fd()), &error));
  ASSERT_TRUE(ring->PrepareToSleep(/*for_batch=*/true));
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(writer.Send(Console(i), ReportWriter::Wake::kBatched));
  }
  char byte;
  EXPECT_EQ(recv(fds_[1], &byte, 1, MSG_DONTWAIT | MSG_PEEK), -1)
      << "a wake-up for batched reports below a batch";
  writer.BeforeWaiting();
  writer.BeforeWaiting();  // nothing new: no second wake
  ASSERT_TRUE(writer.Drain());
  const std::vector<Frame> woken = ReadFrames(1);
  ASSERT_EQ(woken.size(), 1u);
  EXPECT_EQ(woken[0].type, FrameType::kRingWake);
  // Asleep until the next report, the reader is woken by a batched one.
  ring->Awake();
  const char* first;
  const char* second;
  size_t first_size, second_size;
  ASSERT_TRUE(
      ring->Readable(&first, &first_size, &second, &second_size, &error));
  ring->Consume(first_size + second_size);
  ASSERT_TRUE(ring->PrepareToSleep());
  ASSERT_TRUE(writer.Send(Console(4), ReportWriter::Wake::kBatched));
  ASSERT_TRUE(writer.Drain());
  shutdown(fds_[0], SHUT_WR);
  const std::vector<Frame> on_socket = ReadFrames(2);
  ASSERT_EQ(on_socket.size(), 1u);
  EXPECT_EQ(on_socket[0].type, FrameType::kRingWake);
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
