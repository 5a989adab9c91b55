// Frames in and out of the channel's Unix stream socket, with the
// descriptors of the shared memory regions that some frames carry
// (CarriesRegion).
//
// The writer sends each such frame's descriptor as SCM_RIGHTS with a
// sendmsg that starts at the frame's first byte, one descriptor per
// sendmsg. The kernel hands a descriptor over with the read that takes the
// first byte it was sent with, so the reader knows, for each descriptor,
// the bytes of the stream it came with; it belongs to the first frame
// carrying a region that starts among them. Anything else breaks the
// stream, with an error that says how: a frame carrying a region whose
// descriptor did not come with its start, a descriptor left over (one that
// came with bytes of frames that carry none), more descriptors than one read
// takes, a descriptor that is not a sealed memfd of the frame's size
// (SharedMemory::Adopt), ancillary data of another kind. Descriptors not
// handed on in a frame are closed.
//
// Each object is used from one thread at a time.
#ifndef STANDIN_WIRE_FRAME_STREAM_H_
#define STANDIN_WIRE_FRAME_STREAM_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "wire/shared_memory.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace wire {

class FrameWriter {
 public:
  // Appends `frame`. A frame that carries a region keeps a reference to it
  // until its descriptor is written. False, and nothing queued, when the
  // frame breaks a limit of EncodeFrame or carries no (or an unsealed)
  // region where it must.
  bool Queue(const Frame& frame);
  // Appends bytes as they are, no framing: frames that carry no region,
  // encoded by the caller, or for tests and fuzzers that feed a peer a
  // broken stream.
  void QueueRaw(const std::string& bytes);

  bool empty() const { return offset_ == bytes_.size(); }
  // The bytes still to write.
  size_t size() const { return bytes_.size() - offset_; }
  // The memory the queue holds: its buffer's capacity. What is written is
  // dropped from the front once it is kDropWrittenAt bytes and half of the
  // buffer, so that a writer whose peer is behind holds at most about
  // twice what waits (or kDropWrittenAt) plus one frame, not everything
  // written since the queue was last empty; a buffer grown past
  // kMaxKeptCapacity by large frames is given back when the queue empties.
  size_t held_bytes() const { return bytes_.capacity(); }
  static constexpr size_t kDropWrittenAt = 256 * 1024;
  static constexpr size_t kMaxKeptCapacity = 4 * 1024 * 1024;

  // One send (or sendmsg with a descriptor) of what is queued, with
  // MSG_NOSIGNAL and `flags` (MSG_DONTWAIT: no wait on a blocking socket):
  // the bytes written, or -1 with errno (EAGAIN on a full non-blocking
  // socket, EINTR, EPIPE...). 0 when nothing is queued.
  ssize_t WriteSome(int fd, int flags = 0);
  // Drops everything queued (the peer is gone).
  void Clear();

 private:
  // Drops the written prefix when it is large enough to be worth a move.
  void DropWritten();

  struct Region {
    size_t at;  // where its frame starts in bytes_
    std::shared_ptr<const SharedMemory> memory;
  };

  std::string bytes_;
  size_t offset_ = 0;  // bytes_ before this are written
  std::deque<Region> regions_;
};

class FrameReader {
 public:
  FrameReader() = default;
  ~FrameReader();  // closes the descriptors that no frame took
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The most descriptors one read takes. The writer sends one per sendmsg,
  // so more is a broken stream.
  static constexpr int kMaxDescriptorsPerRead = 4;

  // One recvmsg of up to `capacity` bytes into `buffer` and on into the
  // decoder, keeping the descriptors that came with them (close-on-exec).
  // `flags` are recvmsg's (MSG_DONTWAIT). The bytes read, 0 when the peer
  // has closed the stream, or -1 with errno (EAGAIN, EINTR, ...). Bad
  // ancillary data is reported by Next.
  ssize_t ReadSome(int fd, char* buffer, size_t capacity, int flags = 0);

  // The next complete frame, as FrameDecoder::Next. A frame that carries a
  // region comes with it in `frame->message.shared`, mapped read-only.
  // kError once the bytes or the descriptors are broken (see the top); the
  // reader stays broken.
  FrameDecoder::Status Next(Frame* frame, std::string* error);

  bool HasPartialFrame() const { return decoder_.HasPartialFrame(); }

  // Adds bytes without a read, as if they had come without descriptors:
  // for fuzzers and tests of the decoding alone.
  void AppendForTesting(const char* data, size_t size);

 private:
  struct Descriptor {
    int fd;
    // The bytes of the stream that came with it: [from, to).
    uint64_t from;
    uint64_t to;
  };

  FrameDecoder::Status Break(const std::string& why, std::string* error);
  void CloseAll();

  FrameDecoder decoder_;
  uint64_t received_ = 0;  // bytes appended to the decoder so far
  std::deque<Descriptor> descriptors_;
  std::string error_;
};

}  // namespace wire
}  // namespace cef_standin

#endif  // STANDIN_WIRE_FRAME_STREAM_H_
