// Fuzzes the channel's frame decoder, which both ends use: the renderer
// side reads the browser process's requests with it and the simulated
// browser process reads the renderer's reports with it.
//
// Input: byte 0 picks how the stream is cut into reads; the rest is the
// byte stream as it arrives on the socket. Checked:
//   - no crash, no read out of bounds (ASan), no huge allocation for a
//     length or count read from the stream (run with -malloc_limit_mb);
//   - a clear end: the stream ends in a broken state with a message, or
//     between frames, or inside a frame that the decoder says it holds;
//     a broken decoder stays broken;
//   - the frames and the end do not depend on how the stream is cut;
//   - every decoded frame encodes again, and that encoding decodes to a
//     frame that encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wire/wire_format.h"

namespace {

using cef_standin::wire::EncodeFrame;
using cef_standin::wire::Frame;
using cef_standin::wire::FrameDecoder;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "channel decoder fuzzer: %s\n", what);
  std::abort();
}

struct Run {
  std::vector<std::string> frames;  // each decoded frame, encoded again
  FrameDecoder::Status end = FrameDecoder::Status::kNeedMore;
  std::string error;
  bool partial = false;
};

// Takes every frame the decoder has; false once it is broken.
bool Drain(FrameDecoder& decoder, Run& run) {
  for (;;) {
    Frame frame;
    std::string error;
    const FrameDecoder::Status status = decoder.Next(&frame, &error);
    if (status == FrameDecoder::Status::kNeedMore) return true;
    if (status == FrameDecoder::Status::kError) {
      if (error.empty()) Fail("an error without a message");
      run.end = status;
      run.error = error;
      // Broken for good: asking again gives the same error.
      Frame again;
      std::string second;
      if (decoder.Next(&again, &second) != FrameDecoder::Status::kError ||
          second != error) {
        Fail("a broken decoder recovered");
      }
      return false;
    }
    std::string encoded;
    if (!EncodeFrame(frame, &encoded)) Fail("a decoded frame does not encode");
    // The encoding decodes to a frame with the same encoding.
    FrameDecoder check;
    check.Append(encoded.data(), encoded.size());
    Frame decoded;
    std::string check_error;
    if (check.Next(&decoded, &check_error) != FrameDecoder::Status::kFrame)
      Fail("an encoded frame does not decode");
    std::string reencoded;
    if (!EncodeFrame(decoded, &reencoded) || reencoded != encoded)
      Fail("encoding is not stable");
    if (check.HasPartialFrame()) Fail("one encoded frame left bytes behind");
    run.frames.push_back(std::move(encoded));
  }
}

Run Decode(const uint8_t* data, size_t size, uint8_t cut_seed) {
  FrameDecoder decoder;
  Run run;
  size_t offset = 0;
  uint32_t state = cut_seed * 2654435761u + 1;
  while (offset < size) {
    // Reads of 1 to 64 bytes, or everything at once for seed 0.
    size_t piece = size - offset;
    if (cut_seed != 0) {
      state = state * 1103515245u + 12345u;
      piece = std::min<size_t>(piece, 1 + (state >> 16) % 64);
    }
    decoder.Append(reinterpret_cast<const char*>(data) + offset, piece);
    offset += piece;
    if (!Drain(decoder, run)) return run;
  }
  run.partial = decoder.HasPartialFrame();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t cut_seed = data[0];
  const Run whole = Decode(data + 1, size - 1, 0);
  if (cut_seed == 0) return 0;
  const Run cut = Decode(data + 1, size - 1, cut_seed);
  if (whole.frames != cut.frames) Fail("frames depend on how reads are cut");
  if (whole.end != cut.end || whole.error != cut.error ||
      whole.partial != cut.partial) {
    Fail("the end depends on how reads are cut");
  }
  return 0;
}
