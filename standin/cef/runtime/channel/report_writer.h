// The sub-process's writing end of the channel: what the sub-process reports
// to the browser process goes out as it is made.
//
// Send writes a report at once, on the calling thread (the renderer thread),
// so that it is in the socket, with the browser process, before the page
// goes on: a page that then hangs, or a process killed right after, loses
// nothing it reported. Only when the socket is full (the browser process
// is behind) does a report wait, queued with those that come after it; a
// writer thread of this object's own, as a real renderer's IO thread, then
// sends the whole queue in each write as the browser process makes room,
// and Send writes directly again once the queue is empty. The page waits
// only while more than kMaxQueued bytes wait.
//
// A write that fails (the browser process has gone) breaks the writer: it
// says so on stderr, and what is queued and what comes later is dropped.
//
// Send, Drain and broken may be called from one thread at a time; the
// writer thread is internal.
#ifndef CEF_STANDIN_RUNTIME_CHANNEL_REPORT_WRITER_H_
#define CEF_STANDIN_RUNTIME_CHANNEL_REPORT_WRITER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace cef_standin {

class ReportWriter {
 public:
  // How much may wait behind a full socket before Send waits for room, so
  // that a page that reports without end needs no unbounded buffer.
  static constexpr size_t kMaxQueued = 1 << 20;

  // Writes to `fd`, a connected stream socket that stays open (and owned by
  // the caller) for the life of this object.
  explicit ReportWriter(int fd);
  // Stops the writer thread; what has not been written by then is dropped
  // (Drain first to keep it).
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Writes `frame` now, or queues it behind a full socket. False, and
  // nothing written, when it breaks a limit of the frame format
  // (FrameWriter::Queue); true otherwise, also when the writer is broken
  // (the report is then dropped).
  bool Send(const wire::Frame& frame);
  // Waits until everything sent so far is written. False when the writer
  // is broken.
  bool Drain();
  bool broken() const { return broken_; }
  // The memory the queue holds now (FrameWriter::held_bytes).
  size_t HeldBytesForTesting();

 private:
  // With the lock held: writes what is queued until it is all out, the
  // socket is full (true) or the write fails (false, broken).
  bool WriteQueued();
  void RunWriterThread();
  void Break(int error);

  const int fd_;
  std::atomic<bool> broken_{false};
  // Wakes the writer thread's wait for room when it must stop.
  int wake_read_ = -1;
  int wake_write_ = -1;

  std::mutex mutex_;
  // Guarded by mutex_:
  wire::FrameWriter writer_;
  bool waiting_for_room_ = false;  // the writer thread owns the queue
  bool stopping_ = false;
  std::condition_variable writer_wake_;  // waiting_for_room_ or stopping_
  std::condition_variable written_;      // the queue shrank or emptied
  std::thread writer_thread_;            // started when first needed
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CHANNEL_REPORT_WRITER_H_
