// A region of shared memory as the channel carries it: a memfd, mapped into
// this process, whose descriptor travels beside the frame that names it
// (see frame_stream.h).
//
// A region is written once, by the process that creates it, and then sealed:
// its writable mapping goes, the memfd is sealed against writing, growing
// and shrinking (F_SEAL_WRITE, F_SEAL_GROW, F_SEAL_SHRINK), and it is mapped
// read-only. Only a sealed region is sent, and a received descriptor is used
// only when it carries those seals and has the size its frame gives: nobody
// can change the bytes under a reader, nor cut the file short under its
// mapping (which would make reading it fault).
//
// An object owns its descriptor and its mapping; a sealed region is shared
// through std::shared_ptr<const SharedMemory> and may then be read from any
// thread. The descriptor stays open for the life of the object, so that the
// region can be passed on: each region held costs one descriptor.
#ifndef STANDIN_WIRE_SHARED_MEMORY_H_
#define STANDIN_WIRE_SHARED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cef_standin {
namespace wire {

// The largest region either side creates or accepts: the largest string a
// page can build (2^30 - 2 UTF-16 code units in SpiderMonkey, 2^31 - 4
// bytes) with room for a header of up to 4 KiB before it (the message
// router's is 12 bytes).
inline constexpr uint64_t kMaxSharedMemorySize = (uint64_t{1} << 31) + 4096;

class SharedMemory {
 public:
  // A new region of `size` bytes (1 to kMaxSharedMemorySize), zero-filled
  // and mapped writable. Its pages are allocated here, so that a size the
  // machine can't hold fails now rather than as a fault while writing. Null,
  // with `error` saying why, when the size is out of range or the memory
  // can't be had.
  static std::unique_ptr<SharedMemory> Create(uint64_t size,
                                              std::string* error);

  // A region that arrived over the channel. Takes ownership of `fd` (and
  // closes it on failure). It must be a memfd of exactly `size` bytes (1 to
  // kMaxSharedMemorySize) sealed against writing, growing and shrinking;
  // it is mapped read-only. Null, with `error` saying why, otherwise.
  static std::unique_ptr<SharedMemory> Adopt(int fd, uint64_t size,
                                             std::string* error);

  ~SharedMemory();  // unmaps and closes
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Ends writing a created region: drops the writable mapping, seals the
  // memfd and maps it read-only. The bytes stay. False, with `error`, when
  // the system refuses; the region is then unusable (no memory, size 0).
  bool Seal(std::string* error);

  bool sealed() const { return sealed_; }
  // The bytes to write; null once sealed.
  void* writable_memory() { return sealed_ ? nullptr : memory_; }
  const void* memory() const { return memory_; }
  uint64_t size() const { return size_; }
  // The memfd, owned by this object: for sending it (sealed regions only).
  int fd() const { return fd_; }

 private:
  SharedMemory(int fd, void* memory, uint64_t size, bool sealed)
      : fd_(fd), memory_(memory), size_(size), sealed_(sealed) {}

  int fd_ = -1;
  void* memory_ = nullptr;
  uint64_t size_ = 0;
  bool sealed_ = false;
};

}  // namespace wire
}  // namespace cef_standin

#endif  // STANDIN_WIRE_SHARED_MEMORY_H_
