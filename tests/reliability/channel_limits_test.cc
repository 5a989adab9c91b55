// The channel never trusts a length or a count it receives: a frame that
// claims more than it carries is refused before anything is allocated for
// the claim. Every allocation made while decoding is watched (this program
// replaces operator new), and the largest must stay in proportion to the
// bytes that actually arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "wire/wire_format.h"

namespace {

std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t size) {
  if (g_watching.load(std::memory_order_relaxed)) {
    size_t largest = g_largest.load(std::memory_order_relaxed);
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace cef_standin {
namespace wire {
namespace {

void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}
void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}
void Put8(std::string& out, uint8_t value) {
  out.push_back(static_cast<char>(value));
}

std::string Frame(FrameType type, const std::string& payload,
                  uint32_t claimed_length) {
  std::string out;
  Put32(out, claimed_length);
  out.push_back(static_cast<char>(kWireVersion & 0xff));
  out.push_back(static_cast<char>(kWireVersion >> 8));
  out.push_back(static_cast<char>(static_cast<uint16_t>(type) & 0xff));
  out.push_back(static_cast<char>(static_cast<uint16_t>(type) >> 8));
  return out + payload;
}
std::string Frame(FrameType type, const std::string& payload) {
  return Frame(type, payload, static_cast<uint32_t>(payload.size()));
}

// A process_message_sent report up to its argument count.
std::string MessageReportHead(uint32_t argument_count) {
  std::string payload;
  Put32(payload, 1);   // browser
  Put64(payload, 10);  // frame
  Put8(payload, 0);    // target
  Put32(payload, 1);   // name: one unit
  payload += std::string("m\0", 2);
  Put32(payload, argument_count);
  return payload;
}

struct Case {
  const char* name;
  std::string bytes;
  FrameDecoder::Status expected;
};

std::vector<Case> HostileCases() {
  std::vector<Case> cases;
  cases.push_back({"a length of 4 GiB in the header",
                   Frame(FrameType::kSync, "", 0xffffffffu),
                   FrameDecoder::Status::kError});
  cases.push_back({"a length just above the limit",
                   Frame(FrameType::kSync, "", kMaxFramePayload + 1),
                   FrameDecoder::Status::kError});
  // The largest length allowed, with only a few bytes of it sent: the
  // decoder waits for them without reserving the rest.
  cases.push_back(
      {"16 MiB announced, 8 bytes sent",
       Frame(FrameType::kRunScript, std::string(8, 'x'), kMaxFramePayload),
       FrameDecoder::Status::kNeedMore});
  cases.push_back(
      {"an argument count of 2^32 - 1",
       Frame(FrameType::kProcessMessageSent, MessageReportHead(0xffffffffu)),
       FrameDecoder::Status::kError});
  {
    std::string payload = MessageReportHead(1);
    Put8(payload, 8);             // a list...
    Put32(payload, 0x7fffffffu);  // ...of 2^31 - 1 values
    cases.push_back({"a list count of 2^31 - 1",
                     Frame(FrameType::kProcessMessageSent, payload),
                     FrameDecoder::Status::kError});
  }
  {
    std::string payload = MessageReportHead(1);
    Put8(payload, 7);  // a dictionary...
    Put32(payload, 0xfffffff0u);
    cases.push_back({"a dictionary count of nearly 2^32",
                     Frame(FrameType::kProcessMessageSent, payload),
                     FrameDecoder::Status::kError});
  }
  {
    std::string payload = MessageReportHead(1);
    Put8(payload, 5);             // a string...
    Put32(payload, 0x7fffffffu);  // ...of 2^31 - 1 code units
    payload += "ab";
    cases.push_back({"a string of 2^31 - 1 units in 2 bytes",
                     Frame(FrameType::kProcessMessageSent, payload),
                     FrameDecoder::Status::kError});
  }
  {
    std::string payload;
    Put32(payload, 1);            // sequence
    Put32(payload, 1);            // browser
    Put64(payload, 10);           // frame
    Put64(payload, 0);            // parent
    Put32(payload, 0xffffff00u);  // name: nearly 4 GiB of UTF-8
    cases.push_back({"a frame name of nearly 4 GiB",
                     Frame(FrameType::kCreateFrame, payload),
                     FrameDecoder::Status::kError});
  }
  {
    std::string payload;
    Put32(payload, 7);  // process type "gpu-abc"
    payload += "gpu-abc";
    Put8(payload, 0);
    Put32(payload, 0xffffffffu);  // schemes
    cases.push_back({"a scheme count of 2^32 - 1",
                     Frame(FrameType::kStartup, payload),
                     FrameDecoder::Status::kError});
  }
  {
    std::string payload = MessageReportHead(1);
    for (int i = 0; i < 100000; ++i) {
      Put8(payload, 8);
      Put32(payload, 1);
    }
    Put8(payload, 1);
    cases.push_back({"lists nested 100000 deep",
                     Frame(FrameType::kProcessMessageSent, payload),
                     FrameDecoder::Status::kError});
  }
  {
    // More values than one frame may hold, each one byte.
    std::string payload = MessageReportHead(kMaxValueCount + 1);
    payload += std::string(kMaxValueCount + 1, '\x01');
    cases.push_back({"one value more than the limit",
                     Frame(FrameType::kProcessMessageSent, payload),
                     FrameDecoder::Status::kError});
  }
  return cases;
}

TEST(ChannelLimitsTest, ClaimsLargerThanTheBytesAreRefusedUnallocated) {
  for (const Case& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    FrameDecoder decoder;
    cef_standin::wire::Frame frame;
    std::string error;
    g_largest = 0;
    g_watching = true;
    decoder.Append(c.bytes.data(), c.bytes.size());
    const FrameDecoder::Status status = decoder.Next(&frame, &error);
    g_watching = false;
    EXPECT_EQ(status, c.expected);
    if (c.expected == FrameDecoder::Status::kError) {
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_TRUE(decoder.HasPartialFrame());
    }
    // What arrived, copied a few times over, and values of the size of the
    // decoder's own structures for each byte: never the size of a claim.
    const size_t bound = 4096 + 256 * c.bytes.size();
    EXPECT_LE(g_largest.load(), bound) << "for " << c.bytes.size() << " bytes";
    EXPECT_LT(g_largest.load(), size_t{64} << 20);
  }
}

}  // namespace
}  // namespace wire
}  // namespace cef_standin
