// Preloaded into the renderer by channel_bench: records the size of every
// send and sendmsg the process makes, so that the messages benchmark can
// say how many writes the channel made per message. The sizes go into a file
// mapped shared (named by PELLUCID_SEND_LOG), so that they survive however
// the process ends: a uint64 count, then one uint32 size per call, up to
// kMaxCalls.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kMaxCalls = 1 << 22 };
static const size_t kLogBytes = sizeof(uint64_t) + kMaxCalls * sizeof(uint32_t);

static uint64_t* g_count;
static uint32_t* g_sizes;

__attribute__((constructor)) static void OpenLog(void) {
  const char* path = getenv("PELLUCID_SEND_LOG");
  if (!path) return;
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, (off_t)kLogBytes) == 0) {
    void* log =
        mmap(NULL, kLogBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (log != MAP_FAILED) {
      g_count = (uint64_t*)log;
      g_sizes = (uint32_t*)(g_count + 1);
    }
  }
  close(fd);
}

static void Record(ssize_t sent) {
  if (!g_count || sent <= 0) return;
  if (*g_count < kMaxCalls) g_sizes[*g_count] = (uint32_t)sent;
  ++*g_count;
}

ssize_t send(int fd, const void* data, size_t size, int flags) {
  static ssize_t (*real)(int, const void*, size_t, int);
  if (!real)
    real = (ssize_t(*)(int, const void*, size_t, int))dlsym(RTLD_NEXT, "send");
  const ssize_t sent = real(fd, data, size, flags);
  Record(sent);
  return sent;
}

ssize_t sendmsg(int fd, const struct msghdr* message, int flags) {
  static ssize_t (*real)(int, const struct msghdr*, int);
  if (!real)
    real =
        (ssize_t(*)(int, const struct msghdr*, int))dlsym(RTLD_NEXT, "sendmsg");
  const ssize_t sent = real(fd, message, flags);
  Record(sent);
  return sent;
}
