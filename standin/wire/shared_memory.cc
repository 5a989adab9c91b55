/*
 * Makes memfd regions ready for writing, closes them to writing, and takes in regions from the
 * other process. Create gives a writable mapping, which Seal replaces by a read-only one once the
 * bytes are in place; Adopt instead checks the seals and size of a received descriptor before it
 * maps it. Where Create or Adopt fails, the descriptor is closed on the spot; otherwise the object
 * owns it and its destructor releases it.
 */
#include "wire/shared_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace cef_standin {
namespace wire {

namespace {

// Seal adds these three and Adopt demands them, so the two sides agree on what a finished region
// is.
constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// Reads errno, so it has to run before a close() or another call that may change it.
std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool SizeInRange(uint64_t size, std::string* error) {
  if (size == 0) {
    *error = "a shared memory region of 0 bytes";
    return false;
  }
  if (size > kMaxSharedMemorySize) {
    *error = "a shared memory region of " + std::to_string(size) +
             " bytes, more than the limit of " +
             std::to_string(kMaxSharedMemorySize);
    return false;
  }
  return true;
}

// MAP_FAILED as null.
void* Map(int fd, uint64_t size, int protection) {
  void* memory =
      mmap(nullptr, static_cast<size_t>(size), protection, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Create(uint64_t size,
                                                   std::string* error) {
  if (!SizeInRange(size, error)) return nullptr;
  const int fd =
      memfd_create("cef-shared-memory", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    *error = ErrnoText("memfd_create");
    return nullptr;
  }
  const std::string what =
      "cannot allocate " + std::to_string(size) + " bytes of shared memory";
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    *error = ErrnoText(what);
    close(fd);
    return nullptr;
  }
  // Without this, a region larger than what the machine can give would
  // only fail when its pages are first written, as SIGBUS.
  int allocated;
  // A signal can interrupt the allocation, which is then asked for again. EOPNOTSUPP is let
  // through below: the region then has its size from ftruncate alone.
  do {
    allocated = fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (allocated != 0 && errno == EINTR);
  if (allocated != 0 && errno != EOPNOTSUPP) {
    *error = ErrnoText(what);
    close(fd);
    return nullptr;
  }
  void* memory = Map(fd, size, PROT_READ | PROT_WRITE);
  if (!memory) {
    *error = ErrnoText(what);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(fd, memory, size, /*sealed=*/false));
}

std::unique_ptr<SharedMemory> SharedMemory::Adopt(int fd, uint64_t size,
                                                  std::string* error) {
  auto refuse = [fd, error](const std::string& why) {
    *error = why;
    close(fd);
    return nullptr;
  };
  if (!SizeInRange(size, error)) return refuse(*error);
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0) {
    return refuse("its descriptor is not a shared memory region (" +
                  std::string(std::strerror(errno)) + ")");
  }
  // All three seals must be there; a region with only F_SEAL_WRITE is refused, while further seals
  // do no harm.
  if ((seals & kSeals) != kSeals) {
    return refuse(
        "its shared memory region is not sealed against writing, growing "
        "and shrinking");
  }
  struct stat status;
  if (fstat(fd, &status) != 0) return refuse(ErrnoText("fstat"));
  // The size is read after the seals were found, so it can't change between this check and the
  // mapping.
  if (static_cast<uint64_t>(status.st_size) != size) {
    return refuse("its shared memory region has " +
                  std::to_string(status.st_size) + " bytes, its frame says " +
                  std::to_string(size));
  }
  void* memory = Map(fd, size, PROT_READ);
  if (!memory) {
    return refuse(ErrnoText("cannot map " + std::to_string(size) +
                            " bytes of shared memory"));
  }
  return std::unique_ptr<SharedMemory>(
      new SharedMemory(fd, memory, size, /*sealed=*/true));
}

SharedMemory::~SharedMemory() {
  // memory_ is null after a Seal that failed, and then only the descriptor is left to release.
  if (memory_) munmap(memory_, static_cast<size_t>(size_));
  if (fd_ >= 0) close(fd_);
}

bool SharedMemory::Seal(std::string* error) {
  if (sealed_) return true;
  // F_SEAL_WRITE is refused while a writable mapping exists.
  munmap(memory_, static_cast<size_t>(size_));
  memory_ = nullptr;
  sealed_ = true;
  // F_SEAL_SEAL also fixes the set of seals itself. Adopt does not ask for it.
  if (fcntl(fd_, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    *error = ErrnoText("cannot seal the shared memory region");
    size_ = 0;
    return false;
  }
  memory_ = Map(fd_, size_, PROT_READ);
  if (!memory_) {
    *error = ErrnoText("cannot map the sealed shared memory region");
    size_ = 0;
    return false;
  }
  return true;
}

}  // namespace wire
}  // namespace cef_standin
