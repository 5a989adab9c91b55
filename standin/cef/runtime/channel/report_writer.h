// The sub-process's writing end of the channel: what the sub-process reports
// to the browser process goes out as it is made.
//
// With a report ring (wire/report_ring.h, handed over by the browser
// process), Send writes each report into the ring: no system call, and the
// report is the browser process's as soon as Send returns, whatever happens
// to this process next. The browser process is woken (a kRingWake frame on
// the socket) only when it said it sleeps. A report that carries a region,
// or is too large for the ring, goes over the socket as below, after a
// kReportOnSocket frame in the ring that keeps its place among the others.
// When the ring is full, Send waits for room, so that nothing is dropped.
//
// Without a ring, reports go over the socket:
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "wire/frame_stream.h"
#include "wire/report_ring.h"
#include "wire/wire_format.h"

namespace cef_standin {

class ReportWriter {
 public:
  // How much may wait behind a full socket before Send waits for room, so
  // that a page that reports without end needs no unbounded buffer.
  static constexpr size_t kMaxQueued = 1 << 20;

  // Writes to `fd`, a connected stream socket that stays open (and owned by
  // the caller) for the life of this object, and into `ring` when given.
  explicit ReportWriter(int fd,
                        std::unique_ptr<wire::ReportRing> ring = nullptr);
  // Stops the writer thread; what has not been written by then is dropped
  // (Drain first to keep it).
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Whether a report in the ring wakes a browser process that sleeps.
  enum class Wake {
    kNow,
    // Not for this report: it rides with the next one that wakes it (or is
    // read when the process has ended). For what the browser process never
    // waits for, such as the end of a request whose effects (the messages
    // it sent) were reported, and woke it, already.
    kWithNext,
    // A report a page makes on its own (a process message): it wakes a
    // browser process that sleeps until the next report, but one that
    // takes such reports in batches only once a batch is unread (it looks
    // again by itself soon), or when this process is about to wait
    // (BeforeWaiting).
    kBatched,
  };

  // Writes `frame` now, or queues it behind a full socket. False, and
  // nothing written, when it breaks a limit of the frame format
  // (FrameWriter::Queue); true otherwise, also when the writer is broken
  // (the report is then dropped). Without a ring every report goes out as
  // kNow.
  bool Send(const wire::Frame& frame, Wake wake = Wake::kNow);
  // Sends a report that the caller encoded, a whole frame that carries no
  // region (a process message report made by EncodeMessageReport straight
  // from its message), as Send sends the same frame.
  void SendEncoded(const std::string& bytes, Wake wake);
  // Called before this process waits for the browser process: wakes one
  // that sleeps for a batch while kBatched reports are unread, so that
  // the last of them need not wait for its next look.
  void BeforeWaiting();
  // Waits until everything sent so far is written. False when the writer
  // is broken.
  bool Drain();
  bool broken() const { return broken_; }
  // The memory the queue holds now (FrameWriter::held_bytes).
  size_t HeldBytesForTesting();

 private:
  // The socket's way of Send: `frame`, or when it is null the frame
  // already encoded in `bytes`.
  bool SendOnSocket(const wire::Frame* frame, const std::string* bytes);
  bool SendOnSocket(const wire::Frame& frame) {
    return SendOnSocket(&frame, nullptr);
  }
  // Puts the kReportOnSocket frame in the ring, before a report that goes
  // over the socket.
  void MarkReportOnSocket();
  // Encoded bytes into the ring, waiting for room; then wakes a sleeping
  // browser process when `wake` is kNow or kBatched.
  void PutInRing(const std::string& bytes, Wake wake);
  // Sends the kRingWake frame.
  void WakeReader();
  // Whether the browser process has closed its end.
  bool PeerGone() const;
  // With the lock held: writes what is queued until it is all out, the
  // socket is full (true) or the write fails (false, broken).
  bool WriteQueued();
  void RunWriterThread();
  void Break(int error);

  const int fd_;
  std::atomic<bool> broken_{false};
  // Used by Send's thread only:
  const std::unique_ptr<wire::ReportRing> ring_;
  std::string encoded_;  // the report being put in the ring
  uint32_t on_socket_count_ = 0;
  uint32_t wake_count_ = 0;
  // A kBatched report went into the ring without waking the reader.
  bool batched_unwoken_ = false;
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
