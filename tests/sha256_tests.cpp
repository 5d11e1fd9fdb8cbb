// SHA-256 against the standard digests: the library's in the program's build, and the portable one the
// browser's build takes (ctest sha256_portable builds these cases with it).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"
#include "replay/sha256.h"

namespace rebote {
namespace {

using testing::read_text_file;
using testing::ScratchFolder;

TEST(Sha256, KnownDigests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& [input, digest] : cases) {
    Sha256 hash;
    hash.add(input.substr(0, input.size() / 3));
    hash.add(input.substr(input.size() / 3));
    EXPECT_EQ(hash.hex_digest(), digest) << input.size();
  }
}

// Every length from empty to past two blocks, the block boundary and the length field's edge among them, fed
// whole and in pieces of several sizes: the digests sha256sum gives for the same bytes.
TEST(Sha256, EveryLengthUpToTwoBlocksGivesTheStandardDigest) {
  constexpr size_t LONGEST = 130;
  const ScratchFolder folder;
  std::vector<std::string> inputs;
  std::string names;
  for (size_t length = 0; length <= LONGEST; ++length) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>((i * 31 + length) & 0xFF));
    const std::string name = "length-" + std::to_string(length);
    std::ofstream(folder.file(name), std::ios::binary) << bytes;
    inputs.push_back(bytes);
    names += " " + name;
  }
  ASSERT_EQ(testing::run_in(folder, "sha256sum" + names + " > sums.txt"), 0);
  std::istringstream sums(read_text_file(folder.file("sums.txt")));
  for (size_t length = 0; length <= LONGEST; ++length) {
    std::string expected;
    std::string name;
    ASSERT_TRUE(sums >> expected >> name) << "sha256sum gave no line for " << length << " bytes";
    for (const size_t piece : {LONGEST + 1, size_t{1}, size_t{3}, size_t{55}, size_t{64}, size_t{65}}) {
      Sha256 hash;
      for (size_t at = 0; at < length; at += piece) hash.add(std::string_view(inputs[length]).substr(at, piece));
      EXPECT_EQ(hash.hex_digest(), expected) << length << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace rebote
