// The report ring: a byte ring in shared memory that carries a sub-process's
// reports to the browser process, so that a report costs no system call and
// is with the browser process the moment it is written.
//
// The browser process creates the ring (a memfd sealed against growing and
// shrinking, so that the sub-process can't cut it short under the browser
// process's mapping) and hands it to the sub-process it starts. The
// sub-process writes frames into it as one byte stream, exactly as it would
// write them to the socket, and publishes each frame whole: what the
// browser process reads is a gap-free prefix of what was written, whatever
// happens to the writer (a hang, a crash, a kill -9) after a frame was
// published. The ring holds kCapacity bytes; a writer that finds it full
// waits for the reader (WaitForRoom).
//
// Wake-ups cost a system call only when the other side sleeps: a reader
// that found the ring empty says so (PrepareToSleep) before it waits on the
// socket, and the writer, after publishing, wakes it (TakeReaderSleeping,
// then a kRingWake frame on the socket); a writer waiting for room sleeps on
// a futex in the ring that the reader moves when it consumes. A reader that
// takes a stream of reports in batches sleeps for a batch instead: only
// kBatchBytes unread, or a report the writer does not let wait for a batch,
// wake it, and it looks again by itself after a short sleep (its own
// timeout), so that a busy writer pays one wake per batch and the reader
// one wake-up.
//
// Nothing in the ring is trusted by the reader: the indices are checked
// (Readable), and the bytes go through FrameDecoder as the socket's do.
//
// One writer and one reader, each on one thread at a time.
#ifndef STANDIN_WIRE_REPORT_RING_H_
#define STANDIN_WIRE_REPORT_RING_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cef_standin {
namespace wire {

class ReportRing {
 public:
  static constexpr size_t kCapacity = 1 << 20;
  // A report this large goes over the socket instead (after a
  // kReportOnSocket frame in the ring), as does one that carries a region.
  static constexpr size_t kMaxFrameInRing = kCapacity / 4;
  // What wakes a reader that sleeps for a batch.
  static constexpr size_t kBatchBytes = 64 * 1024;

  // The browser process's side: a new ring, mapped. Null, with `error`,
  // when the system refuses.
  static std::unique_ptr<ReportRing> Create(std::string* error);
  // The sub-process's side: maps the ring at the inherited descriptor `fd`
  // (taking ownership of it). Null, with `error`, when it is not a ring
  // (a sealed memfd of the ring's size with the ring's header).
  static std::unique_ptr<ReportRing> Map(int fd, std::string* error);

  ~ReportRing();  // unmaps and closes
  ReportRing(const ReportRing&) = delete;
  ReportRing& operator=(const ReportRing&) = delete;

  // The descriptor, for handing the ring to the sub-process.
  int fd() const { return fd_; }

  // --- Writer. ---
  // The bytes that fit now.
  size_t room() const;
  // Copies `size` bytes (at most room()) in and publishes them.
  void Write(const char* data, size_t size);
  // Whether the reader said it sleeps, and this write wakes it: any write
  // when it sleeps until the next report, one that leaves kBatchBytes
  // unread (or is not `batchable`) when it sleeps for a batch. The flag is
  // then cleared, so that one sleep costs one wake.
  bool TakeReaderSleeping(bool batchable = false);
  // Waits until `size` bytes fit, at most `timeout_ms`; whether they fit.
  bool WaitForRoom(size_t size, int timeout_ms);

  // --- Reader. ---
  // The published bytes not yet consumed, as up to two pieces of the ring.
  // False, with `error`, when the writer's index is impossible (it went
  // back, or past what the ring holds).
  bool Readable(const char** first, size_t* first_size, const char** second,
                size_t* second_size, std::string* error);
  // Whether bytes were published that the reader has not consumed.
  bool HasUnread() const;
  // Drops `size` read bytes and wakes a writer that waits for room.
  void Consume(size_t size);
  // Says the reader is about to sleep until the next report, or for a
  // batch (`for_batch`: its sleep ends by itself soon); false when what
  // would wake it came meanwhile (then it must not sleep, and the flag is
  // cleared again).
  bool PrepareToSleep(bool for_batch = false);
  // Clears the flag after a sleep.
  void Awake();


 private:
  struct Header;
  ReportRing(int fd, void* mapping);

  Header* header() const;
  char* data() const;

  int fd_ = -1;
  void* mapping_ = nullptr;
  // This side's own index (the writer's bytes written, the reader's bytes
  // read), kept here: the other side can write the ring's copy.
  uint64_t own_index_ = 0;
};

}  // namespace wire
}  // namespace cef_standin

#endif  // STANDIN_WIRE_REPORT_RING_H_
