// Makes the program's icon PNGs from its text picture, scaled up pixel for pixel.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "io/png_writer.h"

namespace {

constexpr uint32_t ICON_PALETTE[4] = {0x000000, 0x55FFFF, 0xFF5555, 0xFFFFFF};

bool read_icon(const std::string& path, std::vector<std::string>& rows) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  }
  if (rows.empty()) return false;
  for (const std::string& row : rows) {
    if (row.size() != rows.size()) return false;
    for (const char c : row) {
      if (c != '.' && (c < '0' || c > '3')) return false;
    }
  }
  return true;
}

}  // namespace

// rebote_icon ICON.txt SIZE OUT.png
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: rebote_icon ICON.txt SIZE OUT.png\n";
    return 2;
  }
  std::vector<std::string> rows;
  if (!read_icon(argv[1], rows)) {
    std::cerr << argv[1] << ": not a square picture of the characters . 0 1 2 3\n";
    return 1;
  }
  const int size = std::stoi(argv[2]);
  const int source = static_cast<int>(rows.size());
  rebote::Frame frame;
  frame.width = size;
  frame.height = size;
  frame.pixels.resize(static_cast<size_t>(size * size));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const char c = rows[static_cast<size_t>(y * source / size)][static_cast<size_t>(x * source / size)];
      frame.pixels[static_cast<size_t>(y * size + x)] = ICON_PALETTE[c == '.' ? 0 : c - '0'];
    }
  }
  std::string error;
  if (!rebote::write_png(argv[3], frame, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}
