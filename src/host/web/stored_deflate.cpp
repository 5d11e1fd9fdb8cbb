// The browser build's stand-in for what the PNG writer takes from zlib: compress2 as a zlib stream of stored
// (uncompressed) blocks, which every inflater reads, and the CRC-32 of the chunks. Only the headless program
// built for node writes PNGs with it; the page writes none.
#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uLong STORED_BLOCK_BYTES = 65535;
constexpr uLong BLOCK_HEADER_BYTES = 5;  // the final-block bit and type, the length and its complement
constexpr uLong STREAM_HEADER_BYTES = 2;
constexpr uLong CHECKSUM_BYTES = 4;
constexpr uint32_t ADLER_MODULUS = 65521;
constexpr Bytef DEFLATE_32K_WINDOW = 0x78;
constexpr Bytef NO_DICTIONARY_CHECK = 0x01;      // makes the two header bytes a multiple of 31
constexpr uint32_t CRC_POLYNOMIAL = 0xEDB88320;  // reflected
constexpr uint32_t CRC_ALL_ONES = 0xFFFFFFFF;

uint32_t adler32_of(const Bytef* data, uLong size) {
  uint32_t low = 1;
  uint32_t high = 0;
  for (uLong i = 0; i < size; ++i) {
    low = (low + data[i]) % ADLER_MODULUS;
    high = (high + low) % ADLER_MODULUS;
  }
  return (high << 16) | low;
}

uLong blocks_for(uLong size) { return size / STORED_BLOCK_BYTES + 1; }

}  // namespace

extern "C" {

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == nullptr) return 0;
  auto value = static_cast<uint32_t>(crc) ^ CRC_ALL_ONES;
  for (uInt i = 0; i < len; ++i) {
    value ^= buf[i];
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) != 0 ? CRC_POLYNOMIAL : 0);
  }
  return value ^ CRC_ALL_ONES;
}

uLong ZEXPORT compressBound(uLong sourceLen) {
  return sourceLen + BLOCK_HEADER_BYTES * blocks_for(sourceLen) + STREAM_HEADER_BYTES + CHECKSUM_BYTES;
}

int ZEXPORT compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int) {
  if (*destLen < compressBound(sourceLen)) return Z_BUF_ERROR;
  Bytef* out = dest;
  *out++ = DEFLATE_32K_WINDOW;
  *out++ = NO_DICTIONARY_CHECK;
  uLong done = 0;
  for (uLong block = 0; block < blocks_for(sourceLen); ++block) {
    const uLong size = sourceLen - done < STORED_BLOCK_BYTES ? sourceLen - done : STORED_BLOCK_BYTES;
    const bool last = done + size == sourceLen;
    *out++ = last ? 1 : 0;
    const auto length = static_cast<uint16_t>(size);
    const auto complement = static_cast<uint16_t>(~length);
    *out++ = static_cast<Bytef>(length & 0xFF);
    *out++ = static_cast<Bytef>(length >> 8);
    *out++ = static_cast<Bytef>(complement & 0xFF);
    *out++ = static_cast<Bytef>(complement >> 8);
    std::memcpy(out, source + done, size);
    out += size;
    done += size;
    if (last) break;
  }
  const uint32_t check = adler32_of(source, sourceLen);
  for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<Bytef>(check >> shift);
  *destLen = static_cast<uLongf>(out - dest);
  return Z_OK;
}

}  // extern "C"
