/*
 * Carries frames over a Unix stream socket, keeping the descriptor of a shared memory region tied
 * to the first byte of its frame. On the way out, Queue encodes frames into one buffer and marks
 * where those with a region start, and WriteSome cuts its sends at these marks. On the way in,
 * ReadSome feeds the decoder and notes which bytes of the stream each descriptor came with, and
 * Next matches those ranges with the start of the frame it decodes. The first error stays in
 * error_ and ends the reader's use.
 */
#include "wire/frame_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace cef_standin {
namespace wire {

bool FrameWriter::Queue(const Frame& frame) {
  const bool carries_region = CarriesRegion(frame.type);
  if (carries_region &&
      (!frame.message.shared || !frame.message.shared->sealed())) {
    return false;
  }
  // Must come before `at` is taken: erasing the written prefix moves everything in bytes_, and
  // DropWritten can only shift the marks already in regions_.
  DropWritten();
  const size_t at = bytes_.size();
  if (!EncodeFrame(frame, &bytes_)) return false;
  if (carries_region) regions_.push_back({at, frame.message.shared});
  return true;
}

void FrameWriter::QueueRaw(const std::string& bytes) {
  DropWritten();
  bytes_ += bytes;
}

ssize_t FrameWriter::WriteSome(int fd, int flags) {
  if (empty()) {
    Clear();
    return 0;
  }
  // A send never passes the start of a frame with a region: that frame's
  // bytes go with its descriptor, in a sendmsg of their own.
  size_t end = bytes_.size();
  int region_fd = -1;
  // With region frames at 100 and 150 and offset_ 0, three calls that each write all they can send
  // [0, 100) plain, [100, 150) with the first descriptor, and the rest with the second.
  if (!regions_.empty()) {
    if (regions_.front().at == offset_) {
      region_fd = regions_.front().memory->fd();
      if (regions_.size() > 1) end = regions_[1].at;
    } else {
      end = regions_.front().at;
    }
  }
  ssize_t sent;
  if (region_fd < 0) {
    sent =
        send(fd, bytes_.data() + offset_, end - offset_, MSG_NOSIGNAL | flags);
  } else {
    iovec data = {bytes_.data() + offset_, end - offset_};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &region_fd, sizeof(int));
    sent = sendmsg(fd, &message, MSG_NOSIGNAL | flags);
    // Some bytes went, so the descriptor went with the first of them.
    if (sent > 0) regions_.pop_front();
  }
  // After a short sendmsg the mark is gone and offset_ lies inside the frame, so the next call
  // sends the remainder without a second descriptor. On -1 neither has moved, and a retry sends
  // the same bytes and descriptor.
  if (sent > 0) {
    offset_ += static_cast<size_t>(sent);
    if (empty()) Clear();
  }
  return sent;
}

void FrameWriter::Clear() {
  if (bytes_.capacity() > kMaxKeptCapacity) {
    // The swap frees the buffer; clear() would keep its capacity.
    std::string().swap(bytes_);
  } else {
    bytes_.clear();
  }
  offset_ = 0;
  regions_.clear();
}

void FrameWriter::DropWritten() {
  if (empty()) {
    Clear();
    return;
  }
  // Moving the unwritten rest costs at most what was written since the
  // last move, so each byte is moved at most once on average.
  if (offset_ < kDropWrittenAt || offset_ < bytes_.size() / 2) return;
  bytes_.erase(0, offset_);
  // Marks are offsets into bytes_. None is below offset_, since a mark goes with the first byte
  // sent of its frame, so this can't wrap: with 300 KiB dropped, a mark at 400 KiB becomes 100
  // KiB.
  for (Region& region : regions_) region.at -= offset_;
  offset_ = 0;
}

FrameReader::~FrameReader() { CloseAll(); }

ssize_t FrameReader::ReadSome(int fd, char* buffer, size_t capacity,
                              int flags) {
  iovec data = {buffer, capacity};
  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsPerRead)];
  msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC | flags);
  if (got < 0) return got;
  // Every descriptor of this read gets the read's whole range: 13 bytes read after 26 give [26,
  // 39).
  const uint64_t from = received_;
  const uint64_t to = received_ + static_cast<uint64_t>(got);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
      if (error_.empty()) {
        error_ = "ancillary data of another kind than descriptors (level " +
                 std::to_string(header->cmsg_level) + ", type " +
                 std::to_string(header->cmsg_type) + ")";
      }
      continue;
    }
    // cmsg_len counts the header too, so CMSG_LEN(0) comes off first; 8 bytes of payload are two
    // descriptors.
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const unsigned char* fds = CMSG_DATA(header);
    for (size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, fds + i * sizeof(int), sizeof(int));
      descriptors_.push_back({received, from, to});
    }
  }
  if ((message.msg_flags & MSG_CTRUNC) && error_.empty()) {
    error_ = "more descriptors came with one read than the " +
             std::to_string(kMaxDescriptorsPerRead) +
             " it takes, or this process had no room for them";
  }
  // Runs on reads after a break as well, so descriptors that still arrive don't pile up.
  if (!error_.empty()) CloseAll();
  decoder_.Append(buffer, static_cast<size_t>(got));
  received_ = to;
  return got;
}

void FrameReader::AppendForTesting(const char* data, size_t size) {
  decoder_.Append(data, size);
  // Keeps the ranges of later reads in step with the decoder's positions.
  received_ += size;
}

FrameDecoder::Status FrameReader::Next(Frame* frame, std::string* error) {
  if (!error_.empty()) {
    *error = error_;
    return FrameDecoder::Status::kError;
  }
  const uint64_t start = decoder_.position();
  const FrameDecoder::Status status = decoder_.Next(frame, error);
  if (status == FrameDecoder::Status::kError) {
    error_ = *error;
    CloseAll();
    return status;
  }
  // A descriptor that came only with bytes before `start` (or before the
  // unfinished frame, when there is no new one) belongs to no frame.
  if (!descriptors_.empty() && descriptors_.front().to <= start) {
    return Break(
        "a descriptor came with bytes of frames that carry no shared memory "
        "region",
        error);
  }
  if (status != FrameDecoder::Status::kFrame) return status;
  if (!CarriesRegion(frame->type)) return status;
  // The check above left only ranges that end after `start`, so this one completes the test that
  // `start` lies within. For a frame at 100, [96, 128) fits and [104, 128) came too late.
  if (descriptors_.empty() || descriptors_.front().from > start) {
    return Break(std::string("a ") + FrameTypeName(frame->type) +
                     " frame came without the descriptor of its shared "
                     "memory region",
                 error);
  }
  const int fd = descriptors_.front().fd;
  // Off the queue before Adopt, which closes a descriptor it refuses; otherwise CloseAll in Break
  // would close the same number again.
  descriptors_.pop_front();
  std::string why;
  std::unique_ptr<SharedMemory> memory =
      SharedMemory::Adopt(fd, frame->region_size, &why);
  if (!memory) {
    return Break(std::string("a ") + FrameTypeName(frame->type) +
                     " frame whose region can't be used: " + why,
                 error);
  }
  frame->message.shared = std::move(memory);
  return status;
}

FrameDecoder::Status FrameReader::Break(const std::string& why,
                                        std::string* error) {
  error_ = why;
  *error = why;
  CloseAll();
  return FrameDecoder::Status::kError;
}

void FrameReader::CloseAll() {
  for (const Descriptor& descriptor : descriptors_) close(descriptor.fd);
  descriptors_.clear();
}

}  // namespace wire
}  // namespace cef_standin
