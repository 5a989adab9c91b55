// Shared-memory messages between real processes: the simulated browser
// process and a sub-process it started, reached only through the channel.
// Both ways with shared_echo_renderer (a renderer whose handler answers each
// shared-memory message with the same bytes), and into the real Pellucid
// executable, which must take one and go on working.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/host_output.h"
#include "host/browser_process.h"
#include "wire/shared_memory.h"
#include "wire/wire_format.h"

namespace {

using cef_standin::host::EventJson;
using cef_standin::host::ExitStatus;
using cef_standin::host::HostEvent;
using cef_standin::host::LaunchOptions;
using cef_standin::host::QueryAnswer;
using cef_standin::host::QueryRule;
using cef_standin::host::BrowserProcess;
using cef_standin::wire::ProcessMessage;
using cef_standin::wire::SharedMemory;

constexpr int kBrowser = 1;
constexpr int64_t kMain = 1;

std::shared_ptr<const SharedMemory> Pattern(uint64_t size, uint8_t seed) {
  std::string error;
  std::unique_ptr<SharedMemory> memory = SharedMemory::Create(size, &error);
  EXPECT_TRUE(memory) << error;
  if (!memory) return nullptr;
  auto* bytes = static_cast<uint8_t*>(memory->writable_memory());
  for (uint64_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 31);
  }
  EXPECT_TRUE(memory->Seal(&error)) << error;
  return memory;
}

// A reply in the layout of CEF's message router (context id, request id,
// success, then UTF-16 text) to a query that was never made.
std::shared_ptr<const SharedMemory> StrayRouterReply(uint64_t units) {
  struct Header {
    int context_id;
    int request_id;
    bool success;
  };
  std::string error;
  std::unique_ptr<SharedMemory> memory =
      SharedMemory::Create(sizeof(Header) + 2 * units, &error);
  EXPECT_TRUE(memory) << error;
  if (!memory) return nullptr;
  auto* header = static_cast<Header*>(memory->writable_memory());
  header->context_id = 0x7fffffff;
  header->request_id = 0x7fffffff;
  header->success = true;
  auto* text = reinterpret_cast<char16_t*>(header + 1);
  for (uint64_t i = 0; i < units; ++i) text[i] = u'x';
  EXPECT_TRUE(memory->Seal(&error)) << error;
  return memory;
}

ProcessMessage Shared(std::u16string name,
                      std::shared_ptr<const SharedMemory> memory) {
  ProcessMessage message;
  message.name = std::move(name);
  message.shared = std::move(memory);
  return message;
}

class SharedMemoryE2eTest : public ::testing::Test {
 protected:
  void OpenPage(const char* executable) {
    LaunchOptions options;
    options.executable = executable;
    options.timeout_ms = 60000;
    ASSERT_TRUE(host_.Launch(options)) << host_.error();
    host_.CreateBrowser(kBrowser);
    host_.CreateFrame(kBrowser, kMain, 0, "main", "https://page.test/");
    host_.CreateContext(kMain);
    ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  }

  void EndCleanly() {
    const ExitStatus status = host_.End(0);
    EXPECT_FALSE(host_.failed()) << host_.error();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
  }

  BrowserProcess host_;
};

// Over the message router's threshold and past the 16 MiB frame limit: the
// renderer reads each region and sends its bytes back in a region of its
// own, which the host records and prints like any other message.
TEST_F(SharedMemoryE2eTest, RegionsGoBothWaysBetweenProcessesIntact) {
  OpenPage(SHARED_ECHO_RENDERER);
  const uint64_t sizes[] = {1, 32781, uint64_t{64} << 20};
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    const size_t before = host_.events().size();
    const uint8_t seed = static_cast<uint8_t>(size * 3);
    const uint32_t sequence = host_.SendProcessMessage(
        kBrowser, kMain, Shared(u"reply", Pattern(size, seed)));
    ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
    EXPECT_EQ(host_.message_handled(sequence), true);
    ASSERT_EQ(host_.events().size(), before + 2);

    const HostEvent& seen = host_.events()[before];
    ASSERT_EQ(seen.message.name, u"seen");
    ASSERT_EQ(seen.message.arguments.size(), 2u);
    EXPECT_TRUE(seen.message.arguments[0].bool_value)
        << "the handler got an argument list";
    EXPECT_EQ(seen.message.arguments[1].int_value, static_cast<int>(size));

    const HostEvent& echo = host_.events()[before + 1];
    EXPECT_EQ(echo.kind, HostEvent::Kind::kProcessMessage);
    EXPECT_EQ(echo.frame_id, kMain);
    EXPECT_EQ(echo.message.name, u"echo");
    EXPECT_TRUE(echo.message.arguments.empty());
    ASSERT_TRUE(echo.message.shared);
    ASSERT_EQ(echo.message.shared->size(), size);
    const auto* bytes =
        static_cast<const uint8_t*>(echo.message.shared->memory());
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < size; ++i) {
      wrong += bytes[i] != static_cast<uint8_t>(seed + i * 31);
    }
    EXPECT_EQ(wrong, 0u);

    const std::string line = EventJson(echo, {{{kBrowser, kMain}, "main"}});
    const std::string head =
        R"({"browser":1,"frame":"main","name":"echo","shared":{"bytes":)" +
        std::to_string(size) + R"(,"base64":")";
    EXPECT_EQ(line.compare(0, head.size(), head), 0) << line.substr(0, 200);
    EXPECT_EQ(line.size(), head.size() + (size + 2) / 3 * 4 + 3);
  }
  EndCleanly();
}

// The product's renderer takes a shared-memory message from the host like
// any other: the router's by name (whatever its bytes), nobody's otherwise,
// and the page and the router go on.
TEST_F(SharedMemoryE2eTest, TheRendererTakesASharedMessageAndGoesOn) {
  host_.router().AddRule(
      QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  OpenPage(PELLUCID_EXE);
  // Context id and request id that no query has: the router drops it.
  const uint32_t router = host_.SendProcessMessage(
      kBrowser, kMain,
      Shared(u"cefQueryMsg", StrayRouterReply(uint64_t{10} << 20)));
  const uint32_t other = host_.SendProcessMessage(
      kBrowser, kMain, Shared(u"host.big", Pattern(100, 2)));
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  EXPECT_EQ(host_.message_handled(router), true);
  EXPECT_EQ(host_.message_handled(other), false);
  EXPECT_TRUE(host_.events().empty());

  const uint32_t run = host_.RunScript(
      kMain, u"cefQuery({request: 'ping', onSuccess: (r) => console.log(r)});",
      "test.js");
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  ASSERT_NE(host_.script_result(run), nullptr);
  ASSERT_EQ(host_.events().size(), 2u);
  EXPECT_EQ(host_.events()[1].text, u"pong");
  EndCleanly();
}

}  // namespace
