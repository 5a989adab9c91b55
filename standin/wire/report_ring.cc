/*
 * A byte ring in a sealed memfd, mapped by one writer and one reader that may be separate
 * processes. The writer makes sure of room with WaitForRoom and publishes with Write; the reader
 * looks at the unread bytes with Readable and frees them with Consume. Both indexes count bytes
 * from the start and only grow, their remainder by kCapacity being the place in the ring. Each
 * side keeps its own index in own_index_ and loads only the other's from the shared header.
 * PrepareToSleep and TakeReaderSleeping settle whether the writer has to wake the reader.
 */
#include "wire/report_ring.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace cef_standin {
namespace wire {

namespace {

constexpr uint64_t kMagic = 0x676e6972'74726f70;  // "portring"
constexpr size_t kHeaderSize = 4096;
constexpr size_t kMappingSize = kHeaderSize + ReportRing::kCapacity;

// The reader's sleep, in Header::reader_sleeping.
constexpr uint32_t kAwake = 0;
// In this state any write calls for a wake. In kSleepingForBatch a batchable write doesn't while
// fewer than kBatchBytes are unread.
constexpr uint32_t kSleepingUntilReport = 1;
constexpr uint32_t kSleepingForBatch = 2;

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// The futex word is in memory both processes map: no FUTEX_PRIVATE_FLAG.
void FutexWait(uint32_t* word, uint32_t expected, int timeout_ms) {
  // 1500 ms becomes 1 s and 500000000 ns.
  timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  // The result is ignored: after a wake, a timeout, a signal or a word that no longer held
  // `expected`, WaitForRoom checks the room and the clock again.
  syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void FutexWakeAll(uint32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Both sides map the ring writable; null (the descriptor closed) when the
// system refuses.
void* MapOrClose(int fd, std::string* error) {
  void* mapping =
      mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping != MAP_FAILED) return mapping;
  *error = std::string("mapping the report ring: ") + std::strerror(errno);
  close(fd);
  return nullptr;
}

// Sequential consistency matters here. Each side stores its own news and then loads the other's
// flag or index; with weaker ordering both could load the old value, and one would sleep with
// nobody to wake it.
template <typename T>
T Load(const T* at) {
  return __atomic_load_n(at, __ATOMIC_SEQ_CST);
}

template <typename T>
void Store(T* at, T value) {
  __atomic_store_n(at, value, __ATOMIC_SEQ_CST);
}

}  // namespace

// Each side's index on a cache line of its own.
struct ReportRing::Header {
  uint64_t magic;
  uint64_t capacity;
  alignas(64) uint64_t written;  // the writer's: bytes published in all
  alignas(64) uint64_t read;     // the reader's: bytes consumed in all
  uint32_t room_futex;           // moved by the reader when it consumed
  uint32_t writer_waiting;       // the writer sleeps on room_futex
  alignas(64) uint32_t reader_sleeping;
};

std::unique_ptr<ReportRing> ReportRing::Create(std::string* error) {
  const int fd = memfd_create("report-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    *error = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  // The size comes first, as F_SEAL_GROW would refuse it afterwards. The seals keep either side
  // from shrinking the file, which would make access to the mapping fail with SIGBUS.
  if (ftruncate(fd, kMappingSize) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *error = std::string("sizing the report ring: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  void* mapping = MapOrClose(fd, error);
  if (!mapping) return nullptr;
  auto* header = static_cast<Header*>(mapping);
  // The rest of the header needs no set-up: a new memfd reads as zeros, so both indexes start at 0
  // and the reader counts as awake.
  header->magic = kMagic;
  header->capacity = kCapacity;
  return std::unique_ptr<ReportRing>(new ReportRing(fd, mapping));
}

// Takes over `fd`: it is closed on every failure and belongs to the ring on success.
std::unique_ptr<ReportRing> ReportRing::Map(int fd, std::string* error) {
  struct stat status;
  const int seals = fcntl(fd, F_GET_SEALS);
  if (fstat(fd, &status) != 0 || seals < 0 ||
      static_cast<uint64_t>(status.st_size) != kMappingSize ||
      (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) !=
          (F_SEAL_SHRINK | F_SEAL_GROW)) {
    *error = "the report ring is not a sealed memfd of " +
             std::to_string(kMappingSize) + " bytes";
    close(fd);
    return nullptr;
  }
  void* mapping = MapOrClose(fd, error);
  if (!mapping) return nullptr;
  const auto* header = static_cast<const Header*>(mapping);
  if (header->magic != kMagic || header->capacity != kCapacity) {
    *error = "the report ring has another layout";
    munmap(mapping, kMappingSize);
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<ReportRing>(new ReportRing(fd, mapping));
}

ReportRing::ReportRing(int fd, void* mapping) : fd_(fd), mapping_(mapping) {
  // The ring's bytes start at kHeaderSize, so a larger Header would overlap them.
  static_assert(sizeof(Header) <= kHeaderSize);
}

ReportRing::~ReportRing() {
  munmap(mapping_, kMappingSize);
  close(fd_);
}

ReportRing::Header* ReportRing::header() const {
  return static_cast<Header*>(mapping_);
}

char* ReportRing::data() const {
  return static_cast<char*>(mapping_) + kHeaderSize;
}

size_t ReportRing::room() const {
  const uint64_t used = own_index_ - Load(&header()->read);
  // The other process writes `read`, so it may be impossible. With own_index_ 100 and `read` 101
  // the difference wraps to a huge number, which counts as no room.
  return used > kCapacity ? 0 : kCapacity - used;
}

// Doesn't check for room: the caller must have seen room() >= size, or unread bytes are
// overwritten.
void ReportRing::Write(const char* bytes, size_t size) {
  const uint64_t at = own_index_;
  own_index_ = at + size;
  const size_t offset = at % kCapacity;
  // With 10 bytes left before the end, a write of 30 puts 10 there and 20 at the start.
  const size_t first = std::min(size, kCapacity - offset);
  std::memcpy(data() + offset, bytes, first);
  std::memcpy(data(), bytes + first, size - first);
  // Published whole: the reader never sees part of a frame as written.
  Store(&header()->written, own_index_);
}

// Meant to follow Write, so that own_index_ includes the new bytes. True means that the caller has
// to wake the reader.
bool ReportRing::TakeReaderSleeping(bool batchable) {
  // A plain load first: most writes find the reader awake, and the
  // exchange costs a locked instruction.
  const uint32_t sleeping = Load(&header()->reader_sleeping);
  if (sleeping == kAwake) return false;
  if (sleeping == kSleepingForBatch && batchable &&
      own_index_ - Load(&header()->read) < kBatchBytes) {
    return false;
  }
  // The reader may have cleared the flag since the load. The exchange then returns kAwake, and no
  // wake is due.
  return __atomic_exchange_n(&header()->reader_sleeping, kAwake,
                             __ATOMIC_SEQ_CST) != kAwake;
}

bool ReportRing::WaitForRoom(size_t size, int timeout_ms) {
  // Nearly every report finds room: no clock for those.
  if (room() >= size) return true;
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (room() >= size) return true;
    // The word is loaded before the flag is set and the room checked again. If the reader consumes
    // after that check, it sees the flag and moves the word, so FutexWait returns at once instead
    // of missing the wake.
    const uint32_t seen = Load(&header()->room_futex);
    Store(&header()->writer_waiting, 1u);
    if (room() >= size) {
      Store(&header()->writer_waiting, 0u);
      return true;
    }
    const int64_t left = deadline - NowMs();
    // writer_waiting stays set after a timeout; the next Consume clears it, at the cost of a wake
    // nobody needs.
    if (left <= 0) return false;
    FutexWait(&header()->room_futex, seen, static_cast<int>(left));
  }
}

bool ReportRing::Readable(const char** first, size_t* first_size,
                          const char** second, size_t* second_size,
                          std::string* error) {
  const uint64_t read = own_index_;
  const uint64_t written = Load(&header()->written);
  // The index comes from the other process, and the sizes below rely on it. This check keeps both
  // spans inside the ring.
  if (written < read || written - read > kCapacity) {
    *error = "the report ring's write index is impossible (" +
             std::to_string(written) + " written, " + std::to_string(read) +
             " read)";
    return false;
  }
  const size_t size = static_cast<size_t>(written - read);
  const size_t offset = read % kCapacity;
  *first = data() + offset;
  *first_size = std::min(size, kCapacity - offset);
  *second = data();
  *second_size = size - *first_size;
  return true;
}

bool ReportRing::HasUnread() const {
  return Load(&header()->written) != own_index_;
}

// Gives the bytes back to the writer, so the spans from Readable must not be used for them
// afterwards.
void ReportRing::Consume(size_t size) {
  own_index_ += size;
  Store(&header()->read, own_index_);
  if (Load(&header()->writer_waiting) != 0) {
    Store(&header()->writer_waiting, 0u);
    // The word has to move before the wake: a writer about to sleep on the old value then doesn't
    // go to sleep at all.
    __atomic_add_fetch(&header()->room_futex, 1u, __ATOMIC_SEQ_CST);
    FutexWakeAll(&header()->room_futex);
  }
}

bool ReportRing::PrepareToSleep(bool for_batch) {
  // The flag goes up before the look at `written`. A write in between is either seen here or finds
  // the flag, so it can't go unnoticed.
  Store(&header()->reader_sleeping,
        for_batch ? kSleepingForBatch : kSleepingUntilReport);
  const uint64_t unread = Load(&header()->written) - own_index_;
  if (for_batch ? unread >= kBatchBytes : unread != 0) {
    Store(&header()->reader_sleeping, kAwake);
    return false;
  }
  return true;
}

// For a sleep that ended without the writer's wake, as TakeReaderSleeping clears the flag itself.
// Left set, it would cost the writer a wake for a reader already running.
void ReportRing::Awake() { Store(&header()->reader_sleeping, kAwake); }

}  // namespace wire
}  // namespace cef_standin
