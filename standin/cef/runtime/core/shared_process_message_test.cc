#include "runtime/core/shared_process_message.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "include/cef_process_message.h"
#include "include/cef_shared_memory_region.h"
#include "include/cef_shared_process_message_builder.h"

namespace cef_standin {
namespace {

TEST(SharedProcessMessageTest, BuildHandsTheBytesToAMessageWithoutArguments) {
  CefRefPtr<CefSharedProcessMessageBuilder> builder =
      CefSharedProcessMessageBuilder::Create("big", 100000);
  ASSERT_TRUE(builder->IsValid());
  EXPECT_EQ(builder->Size(), 100000u);
  auto* bytes = static_cast<unsigned char*>(builder->Memory());
  ASSERT_NE(bytes, nullptr);
  for (size_t i = 0; i < 100000; ++i) bytes[i] = static_cast<unsigned char>(i);

  CefRefPtr<CefProcessMessage> message = builder->Build();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetName(), CefString("big"));
  EXPECT_TRUE(message->IsValid());
  EXPECT_TRUE(message->IsReadOnly());
  EXPECT_FALSE(message->GetArgumentList());
  EXPECT_FALSE(message->Copy()) << "CEF copies no message with a region";
  CefRefPtr<CefSharedMemoryRegion> region = message->GetSharedMemoryRegion();
  ASSERT_TRUE(region);
  EXPECT_EQ(message->GetSharedMemoryRegion(), region);
  EXPECT_TRUE(region->IsValid());
  ASSERT_EQ(region->Size(), 100000u);
  const auto* read = static_cast<const unsigned char*>(region->Memory());
  EXPECT_TRUE(SharedMemoryOf(message)->sealed()) << "mapped read-only";
  bool same = true;
  for (size_t i = 0; i < 100000; ++i) {
    same = same && read[i] == static_cast<unsigned char>(i);
  }
  EXPECT_TRUE(same);

  // Build() invalidates the builder.
  EXPECT_FALSE(builder->IsValid());
  EXPECT_EQ(builder->Size(), 0u);
  EXPECT_EQ(builder->Memory(), nullptr);
  EXPECT_FALSE(builder->Build());

  // The region lives on without its message and its builder.
  builder = nullptr;
  message = nullptr;
  EXPECT_EQ(static_cast<const unsigned char*>(region->Memory())[99999],
            static_cast<unsigned char>(99999));
}

TEST(SharedProcessMessageTest, ABuilderThatCantBeHadIsInvalidAndSaysWhy) {
  struct Case {
    const char* name;
    size_t size;
    const char* error;
  } cases[] = {
      {"", 16, "needs a name"},
      {"m", 0, "0 bytes"},
      {"m", static_cast<size_t>(wire::kMaxSharedMemorySize) + 1,
       "more than the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    testing::internal::CaptureStderr();
    CefRefPtr<CefSharedProcessMessageBuilder> builder =
        CefSharedProcessMessageBuilder::Create(c.name, c.size);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(builder);
    EXPECT_FALSE(builder->IsValid());
    EXPECT_EQ(builder->Size(), 0u);
    EXPECT_EQ(builder->Memory(), nullptr);
    EXPECT_FALSE(builder->Build());
    EXPECT_NE(printed.find(c.error), std::string::npos) << printed;
  }
}

TEST(SharedProcessMessageTest, OnlySharedMessagesHaveARegion) {
  CefRefPtr<CefProcessMessage> plain = CefProcessMessage::Create("m");
  EXPECT_FALSE(plain->GetSharedMemoryRegion());
  EXPECT_TRUE(plain->GetArgumentList());
  EXPECT_FALSE(SharedMemoryOf(plain));
  EXPECT_FALSE(SharedMemoryOf(nullptr));

  CefRefPtr<CefSharedProcessMessageBuilder> builder =
      CefSharedProcessMessageBuilder::Create("s", 8);
  std::memcpy(builder->Memory(), "abcdefgh", 8);
  CefRefPtr<CefProcessMessage> shared = builder->Build();
  std::shared_ptr<const wire::SharedMemory> memory = SharedMemoryOf(shared);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->memory(), shared->GetSharedMemoryRegion()->Memory());

  // What arrives from another process becomes the same kind of message.
  CefRefPtr<CefProcessMessage> received =
      CreateSharedProcessMessage("r", memory);
  ASSERT_TRUE(received);
  EXPECT_FALSE(received->GetArgumentList());
  EXPECT_EQ(
      std::memcmp(received->GetSharedMemoryRegion()->Memory(), "abcdefgh", 8),
      0);
  EXPECT_FALSE(CreateSharedProcessMessage("", memory));
  EXPECT_FALSE(CreateSharedProcessMessage("r", nullptr));
  std::string error;
  EXPECT_FALSE(
      CreateSharedProcessMessage("r", wire::SharedMemory::Create(8, &error)))
      << "an unsealed region";
}

}  // namespace
}  // namespace cef_standin
