/*
 * Checks that shared memory regions are sealed and validated, and that frames cross a socket pair
 * with each descriptor reaching its own frame. Helpers build patterned regions and frames, send
 * raw bytes with chosen descriptors, and read a socket to its end into a ReadResult. The stream
 * tests close the sending side, as ReadAll otherwise waits for more. Tests that look for leaks
 * compare OpenDescriptors before and after, so nothing else in the process may open or close
 * descriptors meanwhile.
 */
#include "wire/frame_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "wire/shared_memory.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace wire {
namespace {

// The descriptor that opendir itself holds is listed too. Each call counts one such extra, so
// differences between two calls are right although the number alone is one too high.
size_t OpenDescriptors() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// A sealed region of `size` bytes, byte i being `seed + i * 7` mod 256.
std::shared_ptr<const SharedMemory> Pattern(uint64_t size, uint8_t seed) {
  std::string error;
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(size, &error);
  EXPECT_TRUE(memory) << error;
  if (!memory) return nullptr;
  auto* bytes = static_cast<uint8_t*>(memory->writable_memory());
  for (uint64_t i = 0; i < size; ++i) {
    // The cast does the wrapping: with seed 3, byte 100 is 703 mod 256, which is 191.
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  }
  // Sealing comes after the fill, since a sealed region takes no more writes.
  EXPECT_TRUE(memory->Seal(&error)) << error;
  return memory;
}

// Compares with the formula of Pattern, so `seed` must be the one the region was made with. As 7
// is odd, the bytes repeat only every 256, and contents shifted by a few bytes don't pass.
bool HasPattern(const SharedMemory& memory, uint8_t seed) {
  const auto* bytes = static_cast<const uint8_t*>(memory.memory());
  for (uint64_t i = 0; i < memory.size(); ++i) {
    if (bytes[i] != static_cast<uint8_t>(seed + i * 7)) return false;
  }
  return true;
}

// With null `memory` the frame has no region at all; tests that want one claimed then set
// region_size by hand.
Frame SharedReport(std::shared_ptr<const SharedMemory> memory) {
  Frame frame;
  frame.type = FrameType::kSharedMessageSent;
  frame.browser_id = 1;
  frame.frame_id = 2;
  frame.message.name = u"shared";
  frame.message.shared = std::move(memory);
  return frame;
}

Frame Console(std::u16string text) {
  Frame frame;
  frame.type = FrameType::kConsoleMessage;
  frame.text = std::move(text);
  return frame;
}

std::string Encoded(const Frame& frame) {
  std::string bytes;
  EXPECT_TRUE(EncodeFrame(frame, &bytes));
  return bytes;
}

// Sends `bytes` with `fds` attached, in one sendmsg.
void SendWith(int socket, const std::string& bytes,
              const std::vector<int>& fds) {
  iovec data = {const_cast<char*>(bytes.data()), bytes.size()};
  msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  // With no descriptors the control buffer is never attached to the message, so the bytes go as a
  // plain send would.
  std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
  if (!fds.empty()) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  }
  // The whole of `bytes` must go in one call, as the cases depend on which bytes a descriptor is
  // sent with. A failed assertion returns from this helper only, not from the test that called it.
  ASSERT_EQ(sendmsg(socket, &message, 0), static_cast<ssize_t>(bytes.size()))
      << std::strerror(errno);
}

// Reads everything until the peer closes; the frames, or the error.
struct ReadResult {
  std::vector<Frame> frames;
  std::string error;
};
// Reads at most `piece` bytes at a time, which lets a test choose where the stream is cut. The
// frames own their regions, so these outlive the reader, and a test that counts descriptors must
// allow for them or clear the frames.
ReadResult ReadAll(int socket, size_t piece) {
  ReadResult result;
  FrameReader reader;
  std::vector<char> buffer(piece);
  for (;;) {
    Frame frame;
    FrameDecoder::Status status;
    // Takes out every complete frame before the next read. An error in the last bytes is therefore
    // seen before the read that reports the end of the stream.
    while ((status = reader.Next(&frame, &result.error)) ==
           FrameDecoder::Status::kFrame) {
      result.frames.push_back(std::move(frame));
    }
    if (status == FrameDecoder::Status::kError) return result;
    const ssize_t got = reader.ReadSome(socket, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // A failed read ends the loop as a close does, without an error text of its own, so tests that
    // expect frames check their number too.
    if (got <= 0) return result;
  }
}

TEST(SharedMemoryTest, ASealedRegionKeepsItsBytesAndRefusesChange) {
  const std::shared_ptr<const SharedMemory> memory = Pattern(100000, 3);
  ASSERT_TRUE(memory);
  EXPECT_TRUE(memory->sealed());
  EXPECT_EQ(memory->size(), 100000u);
  EXPECT_TRUE(HasPattern(*memory, 3));
  // Nobody holding the descriptor can change the bytes or the size.
  EXPECT_EQ(write(memory->fd(), "x", 1), -1);
  EXPECT_EQ(ftruncate(memory->fd(), 10), -1);
  // A writable shared mapping would let stores reach the bytes without write(), so the seal has to
  // refuse that as well.
  EXPECT_EQ(
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd(), 0),
      MAP_FAILED);
  EXPECT_TRUE(fcntl(memory->fd(), F_GETFD) & FD_CLOEXEC);
}

TEST(SharedMemoryTest, SizesOutsideTheLimitsAreRefused) {
  std::string error;
  EXPECT_FALSE(SharedMemory::Create(0, &error));
  EXPECT_NE(error.find("0 bytes"), std::string::npos) << error;
  // One byte over the limit, so a check that is off by one fails here.
  EXPECT_FALSE(SharedMemory::Create(kMaxSharedMemorySize + 1, &error));
  EXPECT_NE(error.find("more than the limit"), std::string::npos) << error;
}

TEST(SharedMemoryTest, AdoptTakesOnlyASealedMemfdOfTheSizeGiven) {
  // Taken before any region exists, which is why one more descriptor is expected at the end.
  const size_t before = OpenDescriptors();
  const std::shared_ptr<const SharedMemory> sealed = Pattern(64, 1);
  ASSERT_TRUE(sealed);
  std::string error;
  std::unique_ptr<SharedMemory> unsealed = SharedMemory::Create(64, &error);
  ASSERT_TRUE(unsealed) << error;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Only the read end is needed; Adopt gets it below and has to close it.
  close(pipe_fds[1]);
  struct Case {
    const char* name;
    // Adopt takes over the descriptor it is given, so the cases pass duplicates and `sealed` and
    // `unsealed` keep their own.
    int fd;
    uint64_t size;
    const char* error;
  } cases[] = {
      {"another size", dup(sealed->fd()), 65,
       "has 64 bytes, its frame says 65"},
      {"not sealed", dup(unsealed->fd()), 64, "not sealed"},
      {"a pipe", pipe_fds[0], 64, "not a shared memory region"},
      {"0 bytes", dup(sealed->fd()), 0, "0 bytes"},
  };
  // All the cases' descriptors were opened before the loop. A number closed by one refusal is thus
  // not reused by a later dup, which would make the check for a closed descriptor fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SharedMemory::Adopt(c.fd, c.size, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(fcntl(c.fd, F_GETFD), -1) << "a refused descriptor is closed";
  }
  std::unique_ptr<SharedMemory> adopted =
      SharedMemory::Adopt(dup(sealed->fd()), 64, &error);
  ASSERT_TRUE(adopted) << error;
  EXPECT_TRUE(HasPattern(*adopted, 1));
  adopted.reset();
  unsealed.reset();
  EXPECT_EQ(OpenDescriptors(), before + 1);  // `sealed` itself
}

// Frames with and without regions, the socket filling up and the reader
// taking a few bytes at a time: every descriptor still reaches its frame.
TEST(FrameStreamTest, RegionsArriveWithTheirFramesInOrder) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // Counted with both sockets open and no region made yet. At the end the two sockets are closed
  // and the received frames hold 4 + 1 regions, so the count has to be `before` + 3.
  const size_t before = OpenDescriptors();
  const std::vector<uint64_t> sizes = {1, 4096, 100000, 1};
  FrameWriter writer;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Enough text between the regions to fill the socket's buffer.
    ASSERT_TRUE(writer.Queue(Console(std::u16string(300000, u'a' + i))));
    ASSERT_TRUE(
        writer.Queue(SharedReport(Pattern(sizes[i], static_cast<uint8_t>(i)))));
  }
  ASSERT_TRUE(writer.Queue(SharedReport(Pattern(3, 9))));  // back to back
  ASSERT_TRUE(writer.Queue(Console(u"end")));
  // Only the writing end is non-blocking: a full buffer shows up as EAGAIN and the thread polls
  // for room, while ReadAll can simply block.
  fcntl(sockets[0], F_SETFL, O_NONBLOCK);
  std::thread write_thread([&writer, &sockets] {
    while (!writer.empty()) {
      if (writer.WriteSome(sockets[0]) >= 0 || errno == EINTR) continue;
      // Any other error leaves the loop and still closes the socket, so the reader sees the end of
      // the stream instead of waiting forever.
      if (errno != EAGAIN) break;
      pollfd room = {sockets[0], POLLOUT, 0};
      poll(&room, 1, -1);
    }
    close(sockets[0]);
  });
  // Reads of 13 bytes cut the long text frames in many places, so the decoder has to keep partial
  // frames between reads.
  const ReadResult result = ReadAll(sockets[1], 13);
  // The writer may be used by one thread at a time, so its state is looked at again only after the
  // join.
  write_thread.join();
  close(sockets[1]);
  ASSERT_TRUE(result.error.empty()) << result.error;
  // Ten frames: four pairs of text and region at 0 to 7, the lone region at 8 and the closing text
  // at 9.
  ASSERT_EQ(result.frames.size(), 2 * sizes.size() + 2);
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    const Frame& text = result.frames[2 * i];
    EXPECT_EQ(text.text.size(), 300000u);
    EXPECT_EQ(text.text[0], u'a' + i);
    const Frame& shared = result.frames[2 * i + 1];
    EXPECT_EQ(shared.type, FrameType::kSharedMessageSent);
    EXPECT_EQ(shared.message.name, u"shared");
    ASSERT_TRUE(shared.message.shared);
    EXPECT_EQ(shared.message.shared->size(), sizes[i]);
    EXPECT_TRUE(HasPattern(*shared.message.shared, static_cast<uint8_t>(i)));
  }
  ASSERT_TRUE(result.frames[2 * sizes.size()].message.shared);
  EXPECT_TRUE(HasPattern(*result.frames[2 * sizes.size()].message.shared, 9));
  EXPECT_EQ(result.frames.back().text, u"end");
  EXPECT_TRUE(writer.empty());
  // The writer let go of its regions; the frames above hold theirs.
  EXPECT_EQ(OpenDescriptors(), before - 2 + sizes.size() + 1);
}

// Well past the 16 MiB frame limit: the region is not in the stream.
TEST(FrameStreamTest, ARegionLargerThanAnyFrameArrivesIntact) {
  constexpr uint64_t kSize = uint64_t{64} << 20;
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  FrameWriter writer;
  ASSERT_TRUE(writer.Queue(SharedReport(Pattern(kSize, 5))));
  // So few bytes fit in the socket's buffer, so the loop below can finish although nothing reads
  // yet.
  EXPECT_LT(writer.size(), 64u);
  while (!writer.empty()) ASSERT_GT(writer.WriteSome(sockets[0]), 0);
  // The writer let go of the region once its descriptor was sent. From here until the read, only
  // the descriptor in flight keeps the memory alive.
  close(sockets[0]);
  const ReadResult result = ReadAll(sockets[1], 65536);
  close(sockets[1]);
  ASSERT_TRUE(result.error.empty()) << result.error;
  ASSERT_EQ(result.frames.size(), 1u);
  ASSERT_TRUE(result.frames[0].message.shared);
  EXPECT_EQ(result.frames[0].message.shared->size(), kSize);
  EXPECT_TRUE(HasPattern(*result.frames[0].message.shared, 5));
}

TEST(FrameStreamTest, TheWriterRefusesARegionlessSharedFrame) {
  FrameWriter writer;
  Frame frame = SharedReport(nullptr);
  // A size is claimed so that the missing region is what gets the frame refused, not a size of
  // zero.
  frame.region_size = 10;
  EXPECT_FALSE(writer.Queue(frame));
  std::string error;
  frame.message.shared = SharedMemory::Create(10, &error);
  EXPECT_FALSE(writer.Queue(frame)) << "unsealed";
  EXPECT_TRUE(writer.empty());
}

TEST(FrameStreamTest, DescriptorsThatDoNotFitTheirFramesBreakTheStream) {
  const std::shared_ptr<const SharedMemory> region = Pattern(64, 0);
  ASSERT_TRUE(region);
  std::string error;
  std::unique_ptr<SharedMemory> unsealed = SharedMemory::Create(64, &error);
  ASSERT_TRUE(unsealed) << error;
  Frame claims = SharedReport(nullptr);
  claims.region_size = 64;
  // Encoded directly, since FrameWriter::Queue refuses a region frame without its region. The
  // region's size is the last eight bytes, low byte first; the case of another size replaces them
  // with 0x41, so the frame says 65 while the region has 64.
  const std::string shared = Encoded(claims);
  const std::string plain = Encoded(Console(u"x"));
  // Each case: sends of bytes with descriptors (dup'ed for the case).
  struct Send {
    std::string bytes;
    std::vector<int> fds;
  };
  const int good = region->fd();
  const int bad = unsealed->fd();
  // Reads of `piece` bytes: the kernel joins sends in one read, so a
  // descriptor a frame late is only seen as such when the reads don't.
  struct Case {
    const char* name;
    // The case with five descriptors goes one past kMaxDescriptorsPerRead, so the kernel cuts the
    // control data short and the reader sees MSG_CTRUNC.
    std::vector<Send> sends;
    const char* error;
    // The default takes in all of a case's bytes with room to spare. The late descriptor's case
    // reads shared.size() bytes, so its first read ends with the frame and Next judges it before
    // the descriptor is there.
    size_t piece = 65536;
  } cases[] = {
      {"a frame without its descriptor",
       {{plain + shared, {}}},
       "without the descriptor"},
      {"its descriptor a frame late",
       {{shared, {}}, {plain, {good}}},
       "without the descriptor",
       shared.size()},
      {"a descriptor with a frame that carries none",
       {{plain, {good}}},
       "carry no shared memory region"},
      {"a descriptor too many",
       {{shared + plain, {good, good}}},
       "carry no shared memory region"},
      {"more descriptors than a read takes",
       {{shared, {good, good, good, good, good}}},
       "more descriptors"},
      {"an unsealed region", {{shared, {bad}}}, "not sealed"},
      {"a region of another size",
       {{shared.substr(0, shared.size() - 8) +
             std::string("\x41\0\0\0\0\0\0\0", 8),
         {good}}},
       "its frame says 65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const size_t before = OpenDescriptors();
    for (const Send& send : c.sends) {
      std::vector<int> fds;
      for (int fd : send.fds) fds.push_back(dup(fd));
      SendWith(sockets[0], send.bytes, fds);
      // A sent descriptor has its own reference in the kernel, so closing the duplicate here
      // doesn't affect the one in flight.
      for (int fd : fds) close(fd);
    }
    // Closed before reading, so that ReadAll comes to an end in a case that yields no error too.
    close(sockets[0]);
    ReadResult result = ReadAll(sockets[1], c.piece);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    result.frames.clear();  // a frame before the break may hold a region
    close(sockets[1]);
    // Every descriptor that came is closed again.
    EXPECT_EQ(OpenDescriptors(), before - 2);
  }
}

}  // namespace
}  // namespace wire
}  // namespace cef_standin
