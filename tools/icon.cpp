// Makes the program's icon PNGs from its text picture.
#include <fstream>
#include <iostream>
#include <string>

#include "tools/icon_image.h"

namespace {

constexpr int LARGEST_ICON_PIXELS = 1024;

int usage_error() {
  std::cerr << "usage: rebote_icon ICON.txt SIZE OUT.png\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage_error();
  const std::string size_text = argv[2];
  // Only one to four plain digits get through to std::stoi, so it can neither throw nor overflow.
  // A sign, a space or a fifth digit, as in 01024, ends in the usage text.
  if (size_text.empty() || size_text.size() > 4 || size_text.find_first_not_of("0123456789") != std::string::npos) {
    return usage_error();
  }
  const int size = std::stoi(size_text);
  // Four digits still allow 0 and 1025 to 9999, so the range is checked on the number itself.
  if (size < 1 || size > LARGEST_ICON_PIXELS) return usage_error();
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open the file\n";
    return 1;
  }
  std::string error;
  const std::optional<rebote::IconPicture> picture = rebote::read_icon_picture(in, error);
  if (!picture) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  if (!rebote::write_png(argv[3], rebote::draw_icon(*picture, size), error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}
