// The program's icon: its text picture, and that picture drawn at any size over a transparent background.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "media/png_writer.h"

namespace rebote {

// A square picture in the characters '.' (transparent) and '0' to '3' (the
// colours of the graphics mode's default set); lines starting with '#' are comments.
struct IconPicture {
  std::vector<std::string> rows;
};

// Reads a picture; on a fault says what and where in `error` and returns nothing.
std::optional<IconPicture> read_icon_picture(std::istream& in, std::string& error);

// The picture at size x size pixels. Each pixel is the picture's area it
// covers, averaged (weighted by opacity), so whole multiples stay sharp and
// other sizes get soft edges instead of uneven pixels.
RgbaImage draw_icon(const IconPicture& picture, int size);

}  // namespace rebote
