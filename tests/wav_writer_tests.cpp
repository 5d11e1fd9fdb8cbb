// Tests of the WAV writer: the header it leaves, the samples' byte order, and reported I/O errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "headless_run.h"
#include "media/wav_writer.h"

namespace rebote {
namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads little-endian whatever the host's byte order. The top byte is widened to unsigned before
// the shift, since 0x80 or more shifted by 24 would not fit a signed int. Nothing checks the
// range, so callers assert the buffer's size first.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
std::string tag(const std::vector<uint8_t>& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

class WavWriterTest : public ::testing::Test {
 protected:
  // The running test's name is part of the file name, so tests of this fixture in one run don't
  // share a file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("rebote_wav_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav");
  // Removing a path that was never created just returns false, so tests that write elsewhere can
  // share this teardown.
  void TearDown() override { std::filesystem::remove(path); }
};

TEST_F(WavWriterTest, AppendedSamplesFollowAHeaderWithTheirSizes) {
  WavWriter writer;
  ASSERT_TRUE(writer.open(path.string(), 48000)) << writer.error();
  const std::vector<int16_t> first = {0, 1, -1, 32767};
  const std::vector<int16_t> second(5000, -32768);
  ASSERT_TRUE(writer.append(first));
  ASSERT_TRUE(writer.append(second));
  // An empty append must succeed and add nothing: the count below stays 4 + 5000 = 5004.
  ASSERT_TRUE(writer.append({}));
  EXPECT_EQ(writer.samples_written(), 5004u);
  ASSERT_TRUE(writer.finish()) << writer.error();
  EXPECT_FALSE(writer.is_open());

  const std::vector<uint8_t> b = read_file(path);
  const uint32_t data_bytes = 5004 * 2;
  // Fatal on mismatch, because the reads below index without bounds checks. Here 44 + 10008 =
  // 10052 bytes.
  ASSERT_EQ(b.size(), 44 + data_bytes);
  EXPECT_EQ(tag(b, 0), "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 bytes, so it is 44 - 8 = 36 plus the
  // data: 10044.
  EXPECT_EQ(u32(b, 4), 36 + data_bytes);
  EXPECT_EQ(tag(b, 8), "WAVE");
  EXPECT_EQ(tag(b, 12), "fmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 1);  // PCM
  EXPECT_EQ(u16(b, 22), 1);  // mono
  EXPECT_EQ(u32(b, 24), 48000u);
  EXPECT_EQ(u32(b, 28), 96000u);  // bytes per second
  EXPECT_EQ(u16(b, 32), 2);
  EXPECT_EQ(u16(b, 34), 16);
  EXPECT_EQ(tag(b, 36), "data");
  EXPECT_EQ(u32(b, 40), data_bytes);
  EXPECT_EQ(u16(b, 44), 0);
  EXPECT_EQ(u16(b, 46), 1);
  // -1 in two's complement, stored as FF FF.
  EXPECT_EQ(u16(b, 48), 0xFFFF);
  EXPECT_EQ(u16(b, 50), 0x7FFF);
  EXPECT_EQ(u16(b, 52), 0x8000);
  EXPECT_EQ(u16(b, 44 + data_bytes - 2), 0x8000);
}

TEST_F(WavWriterTest, AFileLeftOpenIsFinishedWhenTheWriterGoes) {
  {
    // The inner scope destroys the writer without finish(), so the file read afterwards shows what
    // the destructor left: 44 + 10 * 2 = 64 bytes.
    WavWriter writer;
    ASSERT_TRUE(writer.open(path.string(), 48000));
    ASSERT_TRUE(writer.append(std::vector<int16_t>(10, 7)));
  }
  const std::vector<uint8_t> b = read_file(path);
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(u32(b, 40), 20u);
}

TEST_F(WavWriterTest, ErrorsAreReportedWithTheFileAndTheReason) {
  WavWriter writer;
  EXPECT_FALSE(writer.append(std::vector<int16_t>(4, 0)));
  EXPECT_FALSE(writer.error().empty());

  WavWriter nowhere;
  const std::string missing = (path.parent_path() / "no_such_folder" / "x.wav").string();
  EXPECT_FALSE(nowhere.open(missing, 48000));
  EXPECT_NE(nowhere.error().find(missing), std::string::npos) << nowhere.error();
  EXPECT_NE(nowhere.error().find("No such file"), std::string::npos) << nowhere.error();
}

TEST_F(WavWriterTest, AFullDiskIsAnError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  WavWriter writer;
  // Buffering may delay the failed write, so any of the three calls may be the one to report it;
  // the chain stops at the first that does.
  const bool ok = writer.open("/dev/full", 48000) && writer.append(std::vector<int16_t>(100000, 1)) && writer.finish();
  EXPECT_FALSE(ok);
  EXPECT_NE(writer.error().find("/dev/full"), std::string::npos) << writer.error();
  EXPECT_FALSE(writer.finish());
}

constexpr int WAV_TEST_RATE_HZ = 48000;

TEST(WavFile, RoomEndsWhereTheSizeFieldsDo) {
  testing::ScratchFolder folder;
  WavWriter wav;
  ASSERT_TRUE(wav.open(folder.file("w.wav").string(), WAV_TEST_RATE_HZ));
  // The RIFF size field runs out before the data size field, as it also counts the header less 8
  // bytes. With a 44-byte header that leaves (4294967295 - 36) / 2 = 2147483629 whole samples.
  const uint64_t most_samples = (uint64_t{0xFFFFFFFF} - (testing::WAV_HEADER_BYTES - 8)) / 2;
  EXPECT_EQ(wav.samples_room(), most_samples);
  const std::vector<int16_t> samples(1000, 7);
  ASSERT_TRUE(wav.append(samples));
  EXPECT_EQ(wav.samples_room(), most_samples - samples.size());
  ASSERT_TRUE(wav.finish());
  EXPECT_TRUE(testing::finished_wav(folder.file("w.wav")));
}

}  // namespace
}  // namespace rebote
