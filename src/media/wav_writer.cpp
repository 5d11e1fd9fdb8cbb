// Writes the WAV header, appends little-endian samples and fixes the sizes at the end.
#include "media/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "media/safe_text.h"

namespace rebote {
namespace {

// Streams samples to disk behind a header that is written twice: open puts one down with a data
// size of 0 to hold its place, and finish goes back over it once the length is known. The running
// count in samples_written_ both limits append and gives that final size. Failures end in refuse,
// which keeps the first message, and the file is closed only in finish, which open and the
// destructor call too.
constexpr uint32_t HEADER_BYTES = 44;
constexpr uint32_t FMT_CHUNK_BYTES = 16;
constexpr uint16_t PCM_FORMAT = 1;
constexpr uint16_t CHANNELS = 1;
constexpr uint16_t BYTES_PER_SAMPLE = 2;
constexpr uint16_t BITS_PER_SAMPLE = 16;
// The RIFF size fields are 32 bits wide.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - (HEADER_BYTES - 8);
constexpr size_t CHUNK_SAMPLES = 2048;

// Low byte first whatever the host's byte order: a sample of -2 arrives as 0xFFFE and is stored as
// FE FF.
void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

}  // namespace

WavWriter::~WavWriter() {
  if (is_open() && !finish()) std::cerr << "rebote: " << error_ << "\n";
}

bool WavWriter::open(const std::string& path, int sample_rate_hz) {
  // Ends the previous file while path_ and samples_written_ still describe it. If that fails, the
  // new file is not created and error_ keeps the old file's message.
  if (is_open() && !finish()) return false;
  path_ = path;
  error_.clear();
  samples_written_ = 0;
  sample_rate_hz_ = static_cast<uint32_t>(sample_rate_hz);
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return fail("cannot create");
  return write_header(0);
}

// An empty file has room for (4294967295 - 36) / 2 = 2147483629 samples. The difference cannot
// drop below 0, because append refuses a longer run.
uint64_t WavWriter::samples_room() const { return MAX_DATA_BYTES / BYTES_PER_SAMPLE - samples_written_; }

bool WavWriter::append(std::span<const int16_t> samples) {
  if (!is_open()) return refuse("no file is open for the sound");
  // The run is refused as a whole before a byte of it is written. The limit also lets finish cast
  // the data size to 32 bits without loss.
  if (samples.size() > samples_room()) {
    return refuse(safe_name(path_) + ": too long for a WAV file");
  }
  std::array<uint8_t, CHUNK_SAMPLES * BYTES_PER_SAMPLE> bytes{};
  while (!samples.empty()) {
    const size_t count = std::min(samples.size(), CHUNK_SAMPLES);
    for (size_t i = 0; i < count; ++i) put16(&bytes[i * BYTES_PER_SAMPLE], static_cast<uint16_t>(samples[i]));
    if (!write_bytes(bytes.data(), count * BYTES_PER_SAMPLE)) return false;
    samples_written_ += count;
    samples = samples.subspan(count);
  }
  return true;
}

bool WavWriter::finish() {
  if (!is_open()) return error_.empty();
  const bool sized = std::fseek(file_, 0, SEEK_SET) == 0 || fail("cannot rewind");
  const bool written = sized && write_header(static_cast<uint32_t>(samples_written_ * BYTES_PER_SAMPLE));
  const bool flushed = written && (std::fflush(file_) == 0 || fail("cannot write"));
  // Closes even when a step above failed, and clears file_ so the handle is not used again. A
  // close error is reported only if the flush went well.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (flushed && !closed) return fail("cannot close");
  return flushed;
}

bool WavWriter::write_header(uint32_t data_bytes) {
  std::array<uint8_t, HEADER_BYTES> header{};
  std::memcpy(&header[0], "RIFF", 4);
  // This size leaves out the first 8 bytes of the file: 1000 samples give 36 + 2000 = 2036.
  put32(&header[4], HEADER_BYTES - 8 + data_bytes);
  std::memcpy(&header[8], "WAVE", 4);
  std::memcpy(&header[12], "fmt ", 4);
  put32(&header[16], FMT_CHUNK_BYTES);
  put16(&header[20], PCM_FORMAT);
  put16(&header[22], CHANNELS);
  put32(&header[24], sample_rate_hz_);
  put32(&header[28], sample_rate_hz_ * CHANNELS * BYTES_PER_SAMPLE);
  put16(&header[32], CHANNELS * BYTES_PER_SAMPLE);
  put16(&header[34], BITS_PER_SAMPLE);
  std::memcpy(&header[36], "data", 4);
  put32(&header[40], data_bytes);
  return write_bytes(header.data(), header.size());
}

bool WavWriter::write_bytes(const uint8_t* bytes, size_t count) {
  if (std::fwrite(bytes, 1, count, file_) == count) return true;
  return fail("cannot write");
}

// Keeps the first error: later ones are its consequences.
bool WavWriter::fail(const std::string& what) {
  // Reads errno, so call it before another library call can change it.
  return refuse(what + " " + safe_name(path_) + ": " + std::strerror(errno));
}

bool WavWriter::refuse(const std::string& message) {
  if (error_.empty()) error_ = message;
  return false;
}

}  // namespace rebote
