// The host-only side of the messages benchmark: a sub-process that speaks
// the channel as a renderer does, but whose reports cost it nothing. Started
// by the simulated browser process in place of the executable, it reports
// its start-up, and for every script request writes COUNT ready-made
// cef_apply_auto_size reports (the bytes a renderer writes for the same
// page) in fixed 64 KiB writes. The host then does all of its work (decode,
// convert, record, match) at the pace of a raw socket, and the benchmark
// shows what of the end-to-end time is the host's.
//
//   frame_replay --messages=COUNT --standin-channel=FD
//
// Sync requests are answered with idle, the end request ends the process,
// every other request is taken as done.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace {

using cef_standin::wire::Frame;
using cef_standin::wire::FrameDecoder;
using cef_standin::wire::FrameType;
using cef_standin::wire::Value;

constexpr size_t kWriteSize = 64 * 1024;

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t size = std::min(kWriteSize, bytes.size() - at);
    const ssize_t sent = write(fd, bytes.data() + at, size);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

std::string Encoded(const Frame& frame) {
  std::string bytes;
  cef_standin::wire::EncodeFrame(frame, &bytes);
  return bytes;
}

int Run(int fd, long count) {
  Frame startup;
  startup.type = FrameType::kStartup;
  startup.process_type = "renderer";
  startup.has_render_process_handler = true;
  if (!WriteAll(fd, Encoded(startup))) return 1;

  Frame report;
  report.type = FrameType::kProcessMessageSent;
  report.browser_id = 1;
  report.frame_id = 1;
  report.message.name = u"cef_apply_auto_size";
  report.message.arguments = {Value::Int(1), Value::Int(2), Value::Int(3),
                              Value::Int(4)};
  const std::string one = Encoded(report);
  std::string reports;
  reports.reserve(one.size() * static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) reports += one;

  cef_standin::wire::FrameReader reader;
  char chunk[kWriteSize];
  for (;;) {
    Frame request;
    std::string error;
    FrameDecoder::Status status;
    while ((status = reader.Next(&request, &error)) ==
           FrameDecoder::Status::kFrame) {
      if (request.type == FrameType::kEnd) return request.exit_code;
      if (request.type == FrameType::kRunScript) {
        if (!WriteAll(fd, reports)) return 1;
      } else if (request.type == FrameType::kSync) {
        Frame idle;
        idle.type = FrameType::kIdle;
        idle.sequence = request.sequence;
        if (!WriteAll(fd, Encoded(idle))) return 1;
      }
    }
    if (status == FrameDecoder::Status::kError) {
      std::fprintf(stderr, "frame_replay: %s\n", error.c_str());
      return 1;
    }
    const ssize_t got = reader.ReadSome(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long count = -1;
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--messages=", 11) == 0) {
      count = std::atol(argv[i] + 11);
    } else if (std::strncmp(argv[i], "--standin-channel=", 18) == 0) {
      fd = std::atoi(argv[i] + 18);
    }
  }
  if (count < 0 || fd < 0) {
    std::fprintf(stderr,
                 "usage: frame_replay --messages=COUNT --standin-channel=FD\n");
    return 2;
  }
  return Run(fd, count);
}
