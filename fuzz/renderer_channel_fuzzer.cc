// Fuzzes the renderer's end of the channel: a renderer sub-process (the
// product's RendererApp, on CEF's wrapper, in a renderer of libcef.so that
// it meets only at CEF's C API, as it ships) reads the input
// as the browser process's byte stream and carries out its requests:
// browsers, frames and contexts created and destroyed in any order and with
// any ids, focus changes, process messages with any values, script runs.
//
// Script texts are not taken from the input (an endless loop would be a
// page's fault, not the renderer's): the code of each run_script request is
// replaced by one of a table of page scripts, chosen by its first unit.
// A shared-memory delivery gets a real region (at most 4 KiB, of the size
// the input gives modulo that, filled from the input) with its descriptor.
// Everything else reaches the renderer as the input has it, a broken tail
// included. Checked: the renderer ends, with the exit code of the end
// request when one arrives before the stream breaks and with the stand-in's
// "no browser process" code otherwise; every report it writes decodes; the
// stream it writes ends between frames. ASan and UBSan watch the rest.
//
// The fuzzer plays the operating system (KERNEL32) and the browser process.
// libcef.so runs the sub-process (its test interface: the channel's renderer
// of a cef_app_t, which the wrapper makes of RendererApp), so every callback,
// V8 value, frame and message between the product and libcef crosses both
// sides of CEF's glue.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/renderer_app.h"
#include "libcef_dll/cpptoc/app_cpptoc.h"
#include "test_api/cef_standin_test.h"
#include "wire/frame_stream.h"
#include "wire/shared_memory.h"
#include "wire/wire_format.h"

namespace {

using cef_standin::wire::EncodeFrame;
using cef_standin::wire::Frame;
using cef_standin::wire::FrameDecoder;
using cef_standin::wire::FrameReader;
using cef_standin::wire::FrameType;
using cef_standin::wire::FrameWriter;
using cef_standin::wire::SharedMemory;

wchar_t kCommandLine[] = L"Pellucid.exe --type=renderer";

const char16_t* const kPageScripts[] = {
    u"cef_notify_is_ready()",
    u"cef_apply_auto_size(1, 2, 3, 4); cef_apply_auto_size(1)",
    u"cef_execute_command('\\uD800'); cef_prepare_renderer()",
    u"cef_notify_on_property_change({propName: 'p', value: "
    u"'v'.repeat(100000)})",
    u"cefQuery({request: 'q', persistent: true, onSuccess: function (r) {"
    u" cef_execute_command(r); }, onFailure: function (c, m) {"
    u" cef_notify_on_property_change({propName: m, value: c}); }})",
    u"cefQueryCancel(1); cefQueryCancel('x')",
    u"Promise.resolve().then(function () { cef_notify_is_ready(); })",
    u"Promise.reject(new Error('nobody handles this'))",
    u"console.log('line', 1, {}, Symbol('s'))",
    u"throw new Error('boom')",
    u"window.count = (window.count || 0) + 1; cef_check_browser_memory()",
    u"cef_notify_on_property_change({get propName() { throw 1; }})",
};
constexpr size_t kPageScriptCount = sizeof kPageScripts / sizeof *kPageScripts;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "renderer channel fuzzer: %s\n", what);
  std::abort();
}

constexpr uint64_t kMaxFuzzRegion = 4096;

// The frames the renderer gets, the rest of the stream as it came, and the
// exit code it must end with.
struct Plan {
  std::vector<Frame> frames;
  std::string tail;
  int exit_code = CEF_STANDIN_TEST_EXIT_NO_BROWSER_PROCESS;
};

std::shared_ptr<const SharedMemory> FuzzRegion(uint64_t claimed,
                                               const uint8_t* data,
                                               size_t size) {
  const uint64_t length = 1 + claimed % kMaxFuzzRegion;
  std::string error;
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(length, &error);
  if (!memory) Fail("cannot create a region");
  auto* bytes = static_cast<uint8_t*>(memory->writable_memory());
  for (uint64_t i = 0; i < length; ++i) bytes[i] = size ? data[i % size] : 0;
  if (!memory->Seal(&error)) Fail("cannot seal a region");
  return memory;
}

Plan MakePlan(const uint8_t* data, size_t size) {
  Plan plan;
  FrameDecoder decoder;
  decoder.Append(reinterpret_cast<const char*>(data), size);
  size_t consumed = 0;
  bool ended = false;
  for (;;) {
    Frame frame;
    std::string error;
    if (decoder.Next(&frame, &error) != FrameDecoder::Status::kFrame) break;
    if (frame.type == FrameType::kRunScript) {
      const size_t pick = frame.text.empty() ? 0 : frame.text[0];
      frame.text = kPageScripts[pick % kPageScriptCount];
    }
    if (cef_standin::wire::CarriesRegion(frame.type)) {
      frame.message.shared = FuzzRegion(frame.region_size, data, size);
    }
    std::string encoded;
    if (!EncodeFrame(frame, &encoded)) Fail("a decoded frame does not encode");
    // Where this frame ended in the input: after its header and payload.
    const uint32_t length = static_cast<uint32_t>(data[consumed]) |
                            static_cast<uint32_t>(data[consumed + 1]) << 8 |
                            static_cast<uint32_t>(data[consumed + 2]) << 16 |
                            static_cast<uint32_t>(data[consumed + 3]) << 24;
    consumed += cef_standin::wire::kFrameHeaderSize + length;
    if (!ended) {
      if (static_cast<uint16_t>(frame.type) >=
          static_cast<uint16_t>(FrameType::kStartup)) {
        ended = true;  // a report from the browser process breaks the channel
      } else if (frame.type == FrameType::kEnd) {
        plan.exit_code = frame.exit_code;
        ended = true;
      }
    }
    plan.frames.push_back(std::move(frame));
  }
  // The rest, broken or cut short, as it came.
  plan.tail.assign(reinterpret_cast<const char*>(data) + consumed,
                   size - consumed);
  return plan;
}

// The browser process's side: writes the stream, then reads every report
// until the renderer closes its end.
void PlayBrowserProcess(int fd, const Plan& plan, bool* reports_ok) {
  FrameWriter stream;
  for (const Frame& frame : plan.frames) {
    if (!stream.Queue(frame)) Fail("a planned frame does not queue");
  }
  stream.QueueRaw(plan.tail);
  FrameReader reports;
  bool write_open = true;
  char buffer[1 << 16];
  *reports_ok = true;
  for (;;) {
    if (write_open && stream.empty()) {
      shutdown(fd, SHUT_WR);
      write_open = false;
    }
    pollfd p = {fd, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = reports.ReadSome(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got > 0) {
        Frame frame;
        std::string error;
        FrameDecoder::Status status;
        while ((status = reports.Next(&frame, &error)) ==
               FrameDecoder::Status::kFrame) {
        }
        if (status == FrameDecoder::Status::kError) *reports_ok = false;
      } else if (errno != EAGAIN && errno != EINTR) {
        break;
      }
    }
    if (write_open && (p.revents & POLLOUT)) {
      const ssize_t sent = stream.WriteSome(fd);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        write_open = false;  // the renderer has gone
      }
    }
  }
  if (reports.HasPartialFrame()) *reports_ok = false;
  close(fd);
}

}  // namespace

// --- The fake operating system ----------------------------------------------

BOOL WINAPI SetDllDirectoryW(LPCWSTR) { return TRUE; }
LPWSTR WINAPI GetCommandLineW() { return kCommandLine; }
DWORD WINAPI GetCurrentProcessId() { return 4242; }
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  status->ullTotalVirtual = uint64_t{2} << 30;
  status->ullAvailVirtual = uint64_t{1} << 30;
  return TRUE;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Each input is a renderer of its own, but SpiderMonkey's context is
  // started once: its start-up was half of what an input cost.
  cef_standin_test_keep_script_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Plan plan = MakePlan(data, size);
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) Fail("socketpair");
  // The browser process's end waits in poll, never in a write.
  fcntl(sockets[0], F_SETFL, O_NONBLOCK);
  bool reports_ok = true;
  std::thread browser(PlayBrowserProcess, sockets[0], std::cref(plan),
                      &reports_ok);
  // Takes ownership of its end of the channel and of the application
  // object's reference.
  const int exit_code = cef_standin_test_run_channel_renderer(
      CefAppCppToC::Wrap(new pellucid::RendererApp()), sockets[1]);
  browser.join();
  if (exit_code != plan.exit_code) {
    std::fprintf(stderr, "exit code %d, expected %d\n", exit_code,
                 plan.exit_code);
    Fail("the renderer ended with another exit code");
  }
  if (!reports_ok) Fail("the renderer wrote a broken report stream");
  return 0;
}
