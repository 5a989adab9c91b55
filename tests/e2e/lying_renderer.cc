// A sub-process that speaks the channel as a renderer does, except for the
// one lie its first argument names (after "--type" and the channel): the
// far end of the tests of a host that must not believe it. With no lie it
// is an honest, empty renderer: idle at every sync, every script a success.
//
//   lying_renderer --type=renderer --standin-channel=FD [LIE]
//
// Without the argument, the lie is LYING_RENDERER_LIE's (for a tool that
// starts it with the switches only).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace {

using cef_standin::wire::EncodeFrame;
using cef_standin::wire::Frame;
using cef_standin::wire::FrameDecoder;
using cef_standin::wire::FrameReader;
using cef_standin::wire::FrameType;

int channel_fd = -1;

// Sends the frames in one write, so that the host reads them together.
void Send(std::initializer_list<Frame> frames) {
  std::string bytes;
  for (const Frame& frame : frames) {
    if (!EncodeFrame(frame, &bytes)) std::abort();
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(channel_fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(4);
    done += static_cast<size_t>(n);
  }
}

Frame Report(FrameType type, uint32_t sequence = 0) {
  Frame frame;
  frame.type = type;
  frame.sequence = sequence;
  return frame;
}

Frame Console(int browser_id, int64_t frame_id, const char16_t* text) {
  Frame frame = Report(FrameType::kConsoleMessage);
  frame.browser_id = browser_id;
  frame.frame_id = frame_id;
  frame.text = text;
  return frame;
}

Frame Made(int browser_id, int64_t frame_id, int64_t parent_frame_id) {
  Frame frame = Report(FrameType::kFrameCreated);
  frame.browser_id = browser_id;
  frame.frame_id = frame_id;
  frame.parent_frame_id = parent_frame_id;
  frame.name = "made";
  frame.url = "about:blank";
  return frame;
}

// Answers `request` as an honest renderer would, but for `lie`. Returns
// false once asked to end.
bool Answer(const Frame& request, const std::string& lie, int* exit_code) {
  static int syncs = 0;
  switch (request.type) {
    case FrameType::kSync: {
      ++syncs;
      // Each lie comes at the first sync, when the host has made browser 1
      // and its main frame 1.
      const bool now = syncs == 1;
      if (now && lie == "idle-for-a-request-never-sent") {
        Send({Report(FrameType::kIdle, request.sequence + 1000)});
      } else if (now && lie == "idle-for-another-request") {
        Send({Report(FrameType::kIdle, request.sequence - 1)});
      } else if (now && lie == "idle-twice") {
        Send({Report(FrameType::kIdle, request.sequence),
              Report(FrameType::kIdle, request.sequence)});
        return true;
      } else if (now && lie == "script-result-for-a-sync") {
        Send({Report(FrameType::kScriptResult, request.sequence)});
      } else if (now && lie == "handled-for-a-sync") {
        Send({Report(FrameType::kMessageHandled, request.sequence)});
      } else if (now && lie == "refused-a-request-never-sent") {
        Send({Report(FrameType::kRequestRefused, request.sequence + 5)});
      } else if (now && lie == "frame-made-with-the-main-frames-id") {
        Send({Made(1, 1, 1)});
      } else if (now && lie == "frame-made-in-a-frame-never-had") {
        Send({Made(1, 50, 49)});
      } else if (now && lie == "frame-made-in-a-browser-never-had") {
        Send({Made(7, 50, 1)});
      } else if (now && lie == "console-from-a-frame-never-had") {
        Send({Console(1, 99, u"forged")});
      } else if (now && lie == "console-from-a-browser-never-had") {
        Send({Console(2, 1, u"forged")});
      } else if (now && lie == "stdout") {
        std::fputs("{\"exit\":0}\n\x1b[2Jforged\n", stdout);
        std::fflush(stdout);
      }
      Send({Report(FrameType::kIdle, request.sequence)});
      return true;
    }
    case FrameType::kRunScript: {
      Frame result = Report(FrameType::kScriptResult, request.sequence);
      result.flag = true;
      Send({result});
      return true;
    }
    case FrameType::kEnd:
      *exit_code = request.exit_code;
      return false;
    default:
      return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string lie;
  for (int i = 1; i < argc; ++i) {
    const char kChannel[] = "--standin-channel=";
    if (std::strncmp(argv[i], kChannel, sizeof kChannel - 1) == 0) {
      channel_fd = std::atoi(argv[i] + sizeof kChannel - 1);
    } else if (argv[i][0] != '-') {
      lie = argv[i];
    }
  }
  if (channel_fd < 0) return 2;
  if (lie.empty() && std::getenv("LYING_RENDERER_LIE"))
    lie = std::getenv("LYING_RENDERER_LIE");
  if (lie == "grandchild-keeps-the-channel" && fork() == 0) {
    sleep(600);  // holds the channel, and outlives its parent
    _exit(0);
  }
  Frame startup = Report(FrameType::kStartup);
  startup.process_type = "renderer";
  startup.has_render_process_handler = true;
  Send({startup});
  FrameReader reader;
  char buffer[65536];
  int exit_code = 0;
  for (;;) {
    const ssize_t got = reader.ReadSome(channel_fd, buffer, sizeof buffer);
    if (got <= 0) return 5;
    Frame request;
    std::string error;
    FrameDecoder::Status status;
    while ((status = reader.Next(&request, &error)) ==
           FrameDecoder::Status::kFrame) {
      if (!Answer(request, lie, &exit_code)) return exit_code;
    }
    if (status == FrameDecoder::Status::kError) return 6;
  }
}
