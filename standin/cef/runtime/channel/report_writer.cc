/*
 * Carries frames to a peer process through a ring, a stream socket or both, in the order they were
 * sent. With a ring, the calling thread copies small frames into it, and the socket takes wake-ups
 * and the frames that don't go into the ring. Socket frames pass through one queue under mutex_:
 * the caller writes it out until the socket is full, then a thread started on first need empties
 * it. A failed write or a vanished peer sets broken_, which releases waiting callers and drops
 * later frames.
 */
#include "runtime/channel/report_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace cef_standin {

ReportWriter::ReportWriter(int fd, std::unique_ptr<wire::ReportRing> ring)
    : fd_(fd), ring_(std::move(ring)) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = wake[0];
    wake_write_ = wake[1];
  }
}

ReportWriter::~ReportWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  writer_wake_.notify_all();
  if (wake_write_ >= 0) {
    const char byte = 0;
    const ssize_t ignored = write(wake_write_, &byte, 1);
    (void)ignored;
  }
  // The thread polls wake_read_, so it must end before the pipe is closed. The byte written above
  // ends a poll that would otherwise last until the socket has room.
  if (writer_thread_.joinable()) writer_thread_.join();
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

bool ReportWriter::Send(const wire::Frame& frame, Wake wake) {
  if (!ring_) return SendOnSocket(frame);
  if (broken_) return true;
  const bool carries_region = wire::CarriesRegion(frame.type);
  // Refusals come before MarkReportOnSocket: a marker in the ring with no frame on the socket
  // would pair the reader's next socket frame with the wrong place.
  if (carries_region &&
      (!frame.message.shared || !frame.message.shared->sealed())) {
    return false;
  }
  encoded_.clear();
  if (!wire::EncodeFrame(frame, &encoded_)) return false;
  if (carries_region || encoded_.size() > wire::ReportRing::kMaxFrameInRing) {
    MarkReportOnSocket();
    // Takes the frame and not encoded_, which MarkReportOnSocket has just overwritten with the
    // marker.
    return SendOnSocket(frame);
  }
  PutInRing(encoded_, wake);
  // A large buffer is not kept for the next, small report.
  if (encoded_.capacity() > wire::FrameWriter::kDropWrittenAt) {
    std::string().swap(encoded_);
  }
  return true;
}

void ReportWriter::SendEncoded(const std::string& bytes, Wake wake) {
  if (!ring_) {
    SendOnSocket(nullptr, &bytes);
    return;
  }
  if (broken_) return;
  if (bytes.size() > wire::ReportRing::kMaxFrameInRing) {
    MarkReportOnSocket();
    SendOnSocket(nullptr, &bytes);
    return;
  }
  PutInRing(bytes, wake);
}

void ReportWriter::MarkReportOnSocket() {
  wire::Frame next_on_socket;
  next_on_socket.type = wire::FrameType::kReportOnSocket;
  next_on_socket.sequence = ++on_socket_count_;
  encoded_.clear();
  wire::EncodeFrame(next_on_socket, &encoded_);
  PutInRing(encoded_, Wake::kNow);
}

void ReportWriter::PutInRing(const std::string& bytes, Wake wake) {
  // A browser process that is behind makes room; one that has gone never
  // will.
  constexpr int kCheckPeerEveryMs = 100;
  while (!broken_ && !ring_->WaitForRoom(bytes.size(), kCheckPeerEveryMs)) {
    if (PeerGone()) {
      std::lock_guard<std::mutex> lock(mutex_);
      Break(EPIPE);
    }
  }
  if (broken_) return;
  ring_->Write(bytes.data(), bytes.size());
  // A sleep left unwoken stays flagged: the next kNow report takes it.
  if (wake == Wake::kWithNext) return;
  const bool batched = wake == Wake::kBatched;
  if (ring_->TakeReaderSleeping(batched)) {
    WakeReader();
  } else if (batched) {
    // Set without knowing whether the reader sleeps at all; BeforeWaiting asks the ring again,
    // this time without the batch condition.
    batched_unwoken_ = true;
  }
}

void ReportWriter::BeforeWaiting() {
  if (!ring_ || !batched_unwoken_) return;
  batched_unwoken_ = false;
  if (!broken_ && ring_->TakeReaderSleeping()) WakeReader();
}

void ReportWriter::WakeReader() {
  batched_unwoken_ = false;
  wire::Frame wake;
  wake.type = wire::FrameType::kRingWake;
  wake.sequence = ++wake_count_;
  SendOnSocket(wake);
}

bool ReportWriter::PeerGone() const {
  // No events are requested, as poll reports POLLHUP and POLLERR anyway; the zero timeout makes
  // this a look, not a wait.
  pollfd fds = {fd_, 0, 0};
  return poll(&fds, 1, 0) > 0 && (fds.revents & (POLLHUP | POLLERR));
}

bool ReportWriter::SendOnSocket(const wire::Frame* frame,
                                const std::string* bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (broken_) return true;
  if (frame) {
    if (!writer_.Queue(*frame)) return false;
  } else {
    writer_.QueueRaw(*bytes);
  }
  // WriteQueued also returns true when everything is out, so only true with a non-empty queue
  // means a full socket. While waiting_for_room_ is set, a new frame just joins the queue.
  if (!waiting_for_room_ && WriteQueued() && !writer_.empty()) {
    // The socket is full: the writer thread takes the queue over until it
    // is empty again.
    waiting_for_room_ = true;
    if (!writer_thread_.joinable()) {
      writer_thread_ = std::thread(&ReportWriter::RunWriterThread, this);
    }
    writer_wake_.notify_one();
  }
  // Checked after queueing, so the queue can pass kMaxQueued by one frame. The wait gives up
  // mutex_, which the writer thread needs to make room.
  written_.wait(lock,
                [this] { return broken_ || writer_.size() <= kMaxQueued; });
  return true;
}

bool ReportWriter::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  written_.wait(lock, [this] { return broken_ || writer_.empty(); });
  return !broken_;
}

size_t ReportWriter::HeldBytesForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_.held_bytes();
}

bool ReportWriter::WriteQueued() {
  while (!writer_.empty()) {
    if (writer_.WriteSome(fd_, MSG_DONTWAIT) >= 0) continue;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    Break(errno);
    return false;
  }
  return true;
}

void ReportWriter::RunWriterThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writer_wake_.wait(lock, [this] { return waiting_for_room_ || stopping_; });
    if (stopping_) return;
    // Waits for room without the lock, so that reports keep joining the
    // queue meanwhile; then writes all of them that fit.
    lock.unlock();
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
    const int ready = poll(fds, wake_read_ >= 0 ? 2 : 1, -1);
    // Saved at once, since taking the lock may change errno.
    const int poll_error = errno;
    lock.lock();
    if (stopping_) return;
    if (ready < 0 && poll_error != EINTR) {
      Break(poll_error);
    } else {
      WriteQueued();
    }
    // Also reached after Break, which empties the queue, so the thread goes back to sleep instead
    // of polling a dead socket.
    if (writer_.empty()) waiting_for_room_ = false;
    written_.notify_all();
  }
}

// Call with mutex_ held: it clears the queue, and broken_ must be set before the waiters on
// written_ test it again.
void ReportWriter::Break(int error) {
  std::fprintf(stderr,
               "cef stand-in: writing the channel to the browser process: "
               "%s\n",
               std::strerror(error));
  std::fflush(stderr);
  broken_ = true;
  writer_.Clear();
  written_.notify_all();
}

}  // namespace cef_standin
