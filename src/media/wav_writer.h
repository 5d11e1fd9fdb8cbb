// A streaming writer of 16-bit mono PCM WAV files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace rebote {

// open, append as often as needed, finish: finish writes the sizes into the
// header. Every call returns false on an I/O error and error() tells why.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // Finishes a file still open; a failure then is reported on stderr.
  ~WavWriter();

  bool open(const std::string& path, int sample_rate_hz);
  bool append(std::span<const int16_t> samples);
  bool finish();

  bool is_open() const { return file_ != nullptr; }
  uint64_t samples_written() const { return samples_written_; }
  // How many more samples the file can take: its size fields are 32 bits wide.
  uint64_t samples_room() const;
  const std::string& error() const { return error_; }

 private:
  bool write_header(uint32_t data_bytes);
  bool write_bytes(const uint8_t* bytes, size_t count);
  bool fail(const std::string& what);  // an I/O error: what failed, the file and the reason
  bool refuse(const std::string& message);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  uint32_t sample_rate_hz_ = 0;
  uint64_t samples_written_ = 0;
};

}  // namespace rebote
