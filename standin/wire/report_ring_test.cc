// The report ring between two mappings of one ring, as the browser process
// and the sub-process hold it: bytes come out as they went in across the
// wrap, a full ring makes the writer wait until the reader consumes, the
// sleep handshake costs one wake per sleep (a sleep for a batch one wake per
// batch, or at the first report that does not wait for one), a writer's impossible index is
// refused, and only a sealed memfd of the ring's size is taken for a ring.
#include "wire/report_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace cef_standin {
namespace wire {
namespace {

struct Pair {
  std::unique_ptr<ReportRing> reader;
  std::unique_ptr<ReportRing> writer;
};

Pair MakePair() {
  std::string error;
  Pair pair;
  pair.reader = ReportRing::Create(&error);
  EXPECT_TRUE(pair.reader) << error;
  if (!pair.reader) return pair;
  pair.writer = ReportRing::Map(dup(pair.reader->fd()), &error);
  EXPECT_TRUE(pair.writer) << error;
  return pair;
}

// Everything readable now, consumed.
std::string ReadAll(ReportRing& ring) {
  const char* first;
  const char* second;
  size_t first_size, second_size;
  std::string error;
  EXPECT_TRUE(
      ring.Readable(&first, &first_size, &second, &second_size, &error))
      << error;
  std::string bytes(first, first_size);
  bytes.append(second, second_size);
  ring.Consume(bytes.size());
  return bytes;
}

TEST(ReportRingTest, BytesComeOutAsTheyWentInAcrossTheWrap) {
  Pair ring = MakePair();
  ASSERT_TRUE(ring.writer);
  std::string sent, received;
  // Pieces of sizes that do not divide the capacity, so that they straddle
  // its end again and again.
  for (int i = 0; i < 3000; ++i) {
    std::string piece(1 + (i * 7919) % 4093, static_cast<char>('a' + i % 26));
    ASSERT_GE(ring.writer->room(), piece.size());
    ring.writer->Write(piece.data(), piece.size());
    sent += piece;
    if (i % 3 == 2) received += ReadAll(*ring.reader);
  }
  received += ReadAll(*ring.reader);
  EXPECT_GT(sent.size(), 3 * ReportRing::kCapacity);
  EXPECT_TRUE(sent == received);
  EXPECT_FALSE(ring.reader->HasUnread());
}

TEST(ReportRingTest, AFullRingMakesTheWriterWaitUntilTheReaderConsumes) {
  Pair ring = MakePair();
  ASSERT_TRUE(ring.writer);
  const std::string full(ReportRing::kCapacity, 'f');
  ring.writer->Write(full.data(), full.size());
  EXPECT_EQ(ring.writer->room(), 0u);
  EXPECT_FALSE(ring.writer->WaitForRoom(1, 20));
  std::thread reader([&] {
    usleep(50 * 1000);
    EXPECT_EQ(ReadAll(*ring.reader).size(), full.size());
  });
  // Woken by the reader's consume, long before the timeout.
  EXPECT_TRUE(ring.writer->WaitForRoom(ReportRing::kCapacity, 10000));
  reader.join();
  EXPECT_EQ(ring.writer->room(), ReportRing::kCapacity);
}

TEST(ReportRingTest, OneSleepCostsOneWake) {
  Pair ring = MakePair();
  ASSERT_TRUE(ring.writer);
  EXPECT_FALSE(ring.writer->TakeReaderSleeping());
  EXPECT_TRUE(ring.reader->PrepareToSleep());
  ring.writer->Write("x", 1);
  EXPECT_TRUE(ring.writer->TakeReaderSleeping());
  ring.writer->Write("y", 1);
  EXPECT_FALSE(ring.writer->TakeReaderSleeping());
  // Bytes that came meanwhile: the reader must not sleep.
  EXPECT_FALSE(ring.reader->PrepareToSleep());
  EXPECT_FALSE(ring.writer->TakeReaderSleeping());
  EXPECT_EQ(ReadAll(*ring.reader), "xy");
  EXPECT_TRUE(ring.reader->PrepareToSleep());
  ring.reader->Awake();
  ring.writer->Write("z", 1);
  EXPECT_FALSE(ring.writer->TakeReaderSleeping());
}

TEST(ReportRingTest, ASleepForABatchWakesOncePerBatch) {
  Pair ring = MakePair();
  ASSERT_TRUE(ring.writer);
  const std::string report(100, 'r');
  ASSERT_TRUE(ring.reader->PrepareToSleep(/*for_batch=*/true));
  // Batchable reports below a batch let the reader sleep on...
  size_t written = 0;
  while (written + report.size() < ReportRing::kBatchBytes) {
    ring.writer->Write(report.data(), report.size());
    written += report.size();
    ASSERT_FALSE(ring.writer->TakeReaderSleeping(/*batchable=*/true));
  }
  // ... and the one that makes a batch wakes it, once.
  ring.writer->Write(report.data(), report.size());
  written += report.size();
  EXPECT_TRUE(ring.writer->TakeReaderSleeping(/*batchable=*/true));
  ring.writer->Write(report.data(), report.size());
  written += report.size();
  EXPECT_FALSE(ring.writer->TakeReaderSleeping(/*batchable=*/true));
  ring.reader->Awake();
  // A batch already unread: no sleep for one; a few bytes still let it
  // sleep until the next report, not for a batch.
  EXPECT_FALSE(ring.reader->PrepareToSleep(/*for_batch=*/true));
  EXPECT_EQ(ReadAll(*ring.reader).size(), written);
  ring.writer->Write("x", 1);
  EXPECT_TRUE(ring.reader->PrepareToSleep(/*for_batch=*/true));
  EXPECT_FALSE(ring.reader->PrepareToSleep(/*for_batch=*/false));
  // A report that does not wait for a batch wakes a batch sleep at once.
  ASSERT_TRUE(ring.reader->PrepareToSleep(/*for_batch=*/true));
  ring.writer->Write("y", 1);
  EXPECT_FALSE(ring.writer->TakeReaderSleeping(/*batchable=*/true));
  EXPECT_TRUE(ring.writer->TakeReaderSleeping(/*batchable=*/false));
  EXPECT_EQ(ReadAll(*ring.reader), "xy");
}

TEST(ReportRingTest, AWritersImpossibleIndexIsRefused) {
  Pair ring = MakePair();
  ASSERT_TRUE(ring.writer);
  // A writer that lies about what it wrote: more than the ring holds.
  const std::string full(ReportRing::kCapacity, 'f');
  ring.writer->Write(full.data(), full.size());
  ring.writer->Write("more", 4);
  const char* first;
  const char* second;
  size_t first_size, second_size;
  std::string error;
  EXPECT_FALSE(
      ring.reader->Readable(&first, &first_size, &second, &second_size, &error));
  EXPECT_NE(error.find("impossible"), std::string::npos) << error;
}

TEST(ReportRingTest, OnlyASealedMemfdOfTheRingsSizeIsARing) {
  std::string error;
  const int unsealed = memfd_create("not-a-ring", MFD_CLOEXEC);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(ftruncate(unsealed, 4096 + ReportRing::kCapacity), 0);
  EXPECT_FALSE(ReportRing::Map(unsealed, &error));
  EXPECT_NE(error.find("sealed memfd"), std::string::npos) << error;

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[1]);
  EXPECT_FALSE(ReportRing::Map(pipe_fds[0], &error));
}

}  // namespace
}  // namespace wire
}  // namespace cef_standin
