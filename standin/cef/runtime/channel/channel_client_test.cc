// The renderer's end of the channel with shared-memory messages: a renderer
// runs RunChannelSubProcess on a thread of its own over a socket pair, with
// SharedEchoApp, and the test plays the browser process at the other end.
#include <sys/socket.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "runtime/channel/sub_process.h"
#include "testing/shared_echo_app.h"
#include "wire/frame_stream.h"
#include "wire/shared_memory.h"
#include "wire/wire_format.h"

// --- The operating system, for a renderer in this process. ---

namespace {
wchar_t kCommandLine[] = L"Pellucid.exe --type=renderer";
}  // namespace

BOOL WINAPI SetDllDirectoryW(LPCWSTR) { return TRUE; }
LPWSTR WINAPI GetCommandLineW() { return kCommandLine; }
DWORD WINAPI GetCurrentProcessId() { return 4242; }
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX) { return FALSE; }

namespace cef_standin {
namespace {

using wire::Frame;
using wire::FrameDecoder;
using wire::FrameType;
using wire::SharedMemory;

constexpr int kBrowser = 1;
constexpr int64_t kFrame = 10;

std::shared_ptr<const SharedMemory> Pattern(uint64_t size, uint8_t seed) {
  std::string error;
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(size, &error);
  EXPECT_TRUE(memory) << error;
  if (!memory) return nullptr;
  auto* bytes = static_cast<uint8_t*>(memory->writable_memory());
  for (uint64_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
  EXPECT_TRUE(memory->Seal(&error)) << error;
  return memory;
}

// The browser process's end, with the renderer on its own thread.
class Renderer {
 public:
  Renderer() {
    int sockets[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    fd_ = sockets[0];
    thread_ = std::thread([this, fd = sockets[1]] {
      exit_code_ = RunChannelSubProcess(new SharedEchoApp(), fd);
    });
  }
  ~Renderer() { Join(); }

  void Send(const Frame& frame) {
    EXPECT_TRUE(writer_.Queue(frame));
    Write();
  }
  void SendRaw(const std::string& bytes) {
    writer_.QueueRaw(bytes);
    Write();
  }
  // `bytes` in one sendmsg with `fd` attached, whatever frames they hold.
  void SendRawWithDescriptor(const std::string& bytes, int fd) {
    iovec data = {const_cast<char*>(bytes.data()), bytes.size()};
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
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    EXPECT_EQ(sendmsg(fd_, &message, 0), static_cast<ssize_t>(bytes.size()))
        << std::strerror(errno);
  }

  // The next report; false (with `error()`) when the stream breaks or ends.
  bool Next(Frame* frame) {
    char buffer[65536];
    for (;;) {
      const FrameDecoder::Status status = reader_.Next(frame, &error_);
      if (status == FrameDecoder::Status::kFrame) return true;
      if (status == FrameDecoder::Status::kError) return false;
      const ssize_t got = reader_.ReadSome(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
    }
  }
  const std::string& error() const { return error_; }

  void Start() {
    Frame startup;
    ASSERT_TRUE(Next(&startup)) << error_;
    ASSERT_EQ(startup.type, FrameType::kStartup);
    Frame browser;
    browser.type = FrameType::kCreateBrowser;
    browser.browser_id = kBrowser;
    Send(browser);
    Frame frame;
    frame.type = FrameType::kCreateFrame;
    frame.browser_id = kBrowser;
    frame.frame_id = kFrame;
    frame.name = "main";
    frame.url = "https://page.test/";
    Send(frame);
  }

  // Closes the browser process's end and waits for the renderer.
  int Join() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (thread_.joinable()) thread_.join();
    return exit_code_;
  }

 private:
  void Write() {
    while (!writer_.empty()) {
      if (writer_.WriteSome(fd_) < 0 && errno != EINTR) {
        ADD_FAILURE() << "writing: " << std::strerror(errno);
        writer_.Clear();
      }
    }
  }

  int fd_ = -1;
  std::thread thread_;
  int exit_code_ = -1;
  wire::FrameWriter writer_;
  wire::FrameReader reader_;
  std::string error_;
};

Frame SharedDelivery(uint32_t sequence,
                     std::shared_ptr<const SharedMemory> memory) {
  Frame frame;
  frame.type = FrameType::kDeliverSharedMessage;
  frame.sequence = sequence;
  frame.browser_id = kBrowser;
  frame.has_frame = true;
  frame.frame_id = kFrame;
  frame.message.name = u"reply";
  frame.message.shared = std::move(memory);
  return frame;
}

// Past the router's threshold and past the 16 MiB frame limit, both ways.
TEST(ChannelClientTest, SharedMessagesGoBothWaysIntact) {
  Renderer renderer;
  renderer.Start();
  const uint64_t sizes[] = {1, 16 * 1024 * 2 + 13, uint64_t{64} << 20};
  uint32_t sequence = 100;
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    const uint8_t seed = static_cast<uint8_t>(size);
    std::shared_ptr<const SharedMemory> sent = Pattern(size, seed);
    renderer.Send(SharedDelivery(++sequence, sent));
    sent.reset();  // the renderer holds its own descriptor

    Frame seen, echo, handled;
    ASSERT_TRUE(renderer.Next(&seen)) << renderer.error();
    ASSERT_TRUE(renderer.Next(&echo)) << renderer.error();
    ASSERT_TRUE(renderer.Next(&handled)) << renderer.error();
    ASSERT_EQ(seen.type, FrameType::kProcessMessageSent);
    ASSERT_EQ(seen.message.arguments.size(), 2u);
    EXPECT_TRUE(seen.message.arguments[0].bool_value)
        << "the handler got an argument list";
    EXPECT_EQ(seen.message.arguments[1].int_value, static_cast<int>(size));

    ASSERT_EQ(echo.type, FrameType::kSharedMessageSent);
    EXPECT_EQ(echo.browser_id, kBrowser);
    EXPECT_EQ(echo.frame_id, kFrame);
    EXPECT_EQ(echo.message.name, u"echo");
    EXPECT_TRUE(echo.message.arguments.empty());
    ASSERT_TRUE(echo.message.shared);
    ASSERT_EQ(echo.message.shared->size(), size);
    const auto* bytes =
        static_cast<const uint8_t*>(echo.message.shared->memory());
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < size; ++i) {
      wrong += bytes[i] != static_cast<uint8_t>(seed + i * 13);
    }
    EXPECT_EQ(wrong, 0u);

    EXPECT_EQ(handled.type, FrameType::kMessageHandled);
    EXPECT_EQ(handled.sequence, sequence);
    EXPECT_TRUE(handled.flag);
  }
  Frame end;
  end.type = FrameType::kEnd;
  end.exit_code = 3;
  renderer.Send(end);
  EXPECT_EQ(renderer.Join(), 3);
}

TEST(ChannelClientTest, ABrokenRegionEndsTheRendererWithAMessage) {
  // A delivery that claims a region of 64 bytes, sent without a descriptor
  // or with one that does not fit.
  Frame claims = SharedDelivery(7, nullptr);
  claims.region_size = 64;
  std::string bytes;
  ASSERT_TRUE(wire::EncodeFrame(claims, &bytes));
  struct Case {
    const char* name;
    std::shared_ptr<const SharedMemory> region;  // null: none sent
    const char* error;
  } cases[] = {
      {"no descriptor", nullptr, "without the descriptor"},
      {"another size", Pattern(65, 0), "its frame says 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    int exit_code;
    {
      Renderer renderer;
      renderer.Start();
      if (c.region) {
        renderer.SendRawWithDescriptor(bytes, c.region->fd());
      } else {
        renderer.SendRaw(bytes);
      }
      Frame report;
      while (renderer.Next(&report)) {
      }
      exit_code = renderer.Join();
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code, kExitNoBrowserProcess);
    EXPECT_NE(printed.find("broken channel to the browser process"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(c.error), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace cef_standin
