// PNG files: ImageMagick decodes what the writer wrote to the very pixels it was given, in the smallest form.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"
#include "media/png_writer.h"

namespace rebote {
namespace {

using testing::ScratchFolder;

// Sends images through the PNG writer and out again through an external decoder, then compares
// pixel bytes. The first test encodes in memory and also reads bit depth and colour type straight
// from the header; the others decode a file from write_png and screenshots saved by a headless
// game run. They share decode_rgba, which reuses two file names in the test's scratch folder, so
// decodes must follow one another. Screenshots are compared by hash and by file size.
constexpr size_t IHDR_BIT_DEPTH_AT = 24;  // signature 8, length 4, type 4, width 4, height 4
constexpr size_t IHDR_COLOUR_TYPE_AT = 25;

// The image as ImageMagick decodes it: RGBA bytes, row after row (empty when it could not).
std::vector<uint8_t> decode_rgba(const ScratchFolder& folder, const std::vector<uint8_t>& png) {
  const std::filesystem::path in = folder.file("in.png");
  const std::filesystem::path out = folder.file("out.rgba");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before convert opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
  // One folder serves several decodes; without this, the previous result could pass for the
  // current one.
  std::filesystem::remove(out);
  // The png: and rgba: prefixes fix both formats, and -depth 8 gives one byte per channel, so a
  // pixel takes four bytes.
  const std::string command = "convert 'png:" + in.string() + "' -depth 8 'rgba:" + out.string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "ImageMagick's convert could not decode the PNG (apt-get install imagemagick)";
    return {};
  }
  const std::string bytes = testing::read_text_file(out);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> rgba_bytes(const RgbaImage& image) {
  std::vector<uint8_t> bytes;
  for (const uint32_t p : image.pixels) {
    // Pixels hold alpha in the top byte, then red, green and blue. The decoder puts alpha last, so
    // 0xFF123456 becomes 12 34 56 FF.
    bytes.insert(bytes.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                               static_cast<uint8_t>(p >> 24)});
  }
  return bytes;
}

RgbaImage image_of(int width, int height, const std::function<uint32_t(int x, int y)>& pixel) {
  RgbaImage image{width, height, {}};
  // Rows form the outer loop because pixels are stored row after row, the order in which the
  // decoder returns them.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels.push_back(pixel(x, y));
  }
  return image;
}

struct ImageCase {
  const char* name;
  RgbaImage image;
  int bit_depth;
  int colour_type;  // 2 RGB, 3 indexed, 6 RGBA
};

TEST(PngWriter, DecodesToTheSamePixelsInTheSmallestForm) {
  constexpr std::array<uint32_t, 4> CGA = {0xFF000000, 0xFF55FFFF, 0xFFFF5555, 0xFFFFFFFF};
  // A palette index needs 1 bit for 2 colours, 2 for 4, 4 for 16 and 8 for 256. The translucent
  // palette has 16 alphas times 2 colours, so 32 entries, which need the 8-bit form. At 257
  // colours a palette is too small, and alpha decides between RGB and RGBA.
  const std::vector<ImageCase> cases = {
      {"four colours, a game screen", image_of(320, 200, [&](int x, int y) { return CGA[(x / 3 + y / 5) % 4]; }), 2, 3},
      {"two colours, width not a whole byte",
       image_of(13, 3, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; }), 1, 3},
      {"sixteen colours",
       image_of(40, 9, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x % 16) * 0x111111u; }), 4, 3},
      {"256 colours",
       image_of(16, 16, [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x + 16 * y) * 0x10101u; }), 8, 3},
      {"translucent palette",
       image_of(16, 16, [](int x, int y) { return static_cast<uint32_t>(x * 16) << 24 | (y % 2 ? 0xFF5555u : 0u); }), 8,
       3},
      {"257 colours, one past a palette",
       image_of(257, 1, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x); }), 8, 2},
      {"more colours than a palette",
       image_of(300, 1, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x) * 0x10101u; }), 8, 2},
      {"more colours, translucent",
       image_of(300, 1, [](int x, int) { return static_cast<uint32_t>(x % 255) << 24 | static_cast<uint32_t>(x); }), 8,
       6},
      {"one pixel", image_of(1, 1, [](int, int) { return 0xFF123456u; }), 1, 3},
  };
  ScratchFolder folder;
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = encode_png(c.image);
    // Stops before the two header bytes are indexed in a result too short to hold them.
    ASSERT_GT(png.size(), IHDR_COLOUR_TYPE_AT);
    EXPECT_EQ(png[IHDR_BIT_DEPTH_AT], c.bit_depth);
    EXPECT_EQ(png[IHDR_COLOUR_TYPE_AT], c.colour_type);
    EXPECT_EQ(decode_rgba(folder, png), rgba_bytes(c.image));
  }
}

TEST(PngWriter, FramesAreOpaqueAndAnUnwritableFileIsAnError) {
  ScratchFolder folder;
  // The top byte of these pixels is zero and would mean transparent if read as alpha; the decoded
  // bytes must still end each pixel in 0xFF.
  const Frame frame{2, 1, {0x55FFFF, 0x000000}};
  std::string error;
  ASSERT_TRUE(write_png(folder.file("frame.png").string(), frame, error)) << error;
  const std::string written = testing::read_text_file(folder.file("frame.png"));
  EXPECT_EQ(decode_rgba(folder, {written.begin(), written.end()}),
            (std::vector<uint8_t>{0x55, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF}));
  // A tRNS chunk carries transparency, which an opaque frame has no use for.
  EXPECT_EQ(written.find("tRNS"), std::string::npos);

  const std::string unwritable = folder.file("no_such_folder/frame.png").string();
  EXPECT_FALSE(write_png(unwritable, frame, error));
  EXPECT_NE(error.find(unwritable), std::string::npos) << error;
}

// 64-bit FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64, so the
// order of the bytes matters.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  return hash;
}

TEST(PngWriter, HeadlessScreenshotsAreSmallAndShowTheScreenAsBefore) {
  // Hashes of the RGB pixels of the menu and of the first phase, as the screen has always shown them.
  struct Shot {
    const char* name;
    uint64_t tick;
    uint64_t rgb_hash;
  };
  constexpr std::array<Shot, 2> SHOTS = {{{"menu", 120, 0x2b86895fa6da30bau}, {"phase 1", 400, 0x1515297816c7329bu}}};
  constexpr size_t LARGEST_SCREENSHOT_BYTES = 2048;
  ScratchFolder folder;
  std::string args = "--ticks 410";
  for (const Shot& shot : SHOTS)
    args += " --screenshot " + std::to_string(shot.tick) + ":" + std::to_string(shot.tick) + ".png";
  // Key 1 comes at tick 130, between the menu shot at 120 and the phase shot at 400; the run's 410
  // ticks reach past both.
  const testing::HeadlessRun run = testing::run_headless(folder, args, "130 tap 1\n");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const Shot& shot : SHOTS) {
    SCOPED_TRACE(shot.name);
    const std::string png = testing::read_text_file(folder.file(std::to_string(shot.tick) + ".png"));
    EXPECT_LE(png.size(), LARGEST_SCREENSHOT_BYTES);
    std::vector<uint8_t> rgb;
    const std::vector<uint8_t> rgba = decode_rgba(folder, {png.begin(), png.end()});
    // A failed decode returns no bytes and stops here, so the loop below can read whole groups of
    // four.
    ASSERT_EQ(rgba.size(), size_t{320} * 200 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_EQ(fnv1a(rgb), shot.rgb_hash);
  }
}

}  // namespace
}  // namespace rebote
