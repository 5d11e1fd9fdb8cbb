// The pictures of the graphics file: where each one lies in the work segment and its size.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rebote {

// Offsets in the work segment (the graphics file is loaded at 0000h).
inline constexpr int16_t PIC_BALL = 0x600;
inline constexpr int16_t PIC_BALL_LANDING = 0x640;
inline constexpr int16_t PIC_LOSS = 0x680;  // five frames, 40h apart
inline constexpr int16_t PIC_LOSS_FRAME_BYTES = 0x40;
inline constexpr int16_t PIC_BALL_KNOCKED_OUT = 0x7C0;
inline constexpr int16_t PIC_OBJECT_1 = 0x800;  // two frames, 40h apart
inline constexpr int16_t PIC_OBJECT_2 = 0x880;  // two frames
inline constexpr int16_t PIC_OBJECT_3 = 0x900;  // two frames
inline constexpr int16_t PIC_OBJECT_4 = 0x980;
inline constexpr int16_t PIC_FLOOR = 0x9C0;
inline constexpr int16_t PIC_BOTTOM_STRIP = 0xA00;
inline constexpr int16_t PIC_VICTORY = 0xA60;
inline constexpr int16_t PIC_TITLE_BLOCK = 0xD00;
inline constexpr int16_t PIC_BANNER_1B = 0x1210;
inline constexpr int16_t PIC_BANNER_1A = 0x15A0;
inline constexpr int16_t PIC_BANNER_2B = 0x1930;
inline constexpr int16_t PIC_BANNER_2A = 0x1BA0;
inline constexpr int16_t PIC_BANNER_2B_EN = 0x1E10;  // banner 2 with its words in English
inline constexpr int16_t PIC_BANNER_2A_EN = 0x2080;

inline constexpr uint16_t ROW_TABLE_OFFSET = 0x0000;
inline constexpr int ROW_TABLE_ROWS = 200;
inline constexpr uint16_t GRAPHICS_BLOCK_BYTES = 0x22F0;  // row table, gap and all pictures

// One stored picture (or one frame of an animated one): its text source name,
// its offset, width in words (8 pixels each) and height in rows.
struct PictureLayout {
  std::string_view name;
  uint16_t offset;
  int words;
  int rows;
};

// Every picture the graphics file holds, in offset order.
inline constexpr std::array<PictureLayout, 25> PICTURE_LAYOUT = {{
    {"PIC_BALL", 0x600, 2, 16},           {"PIC_BALL_LANDING", 0x640, 2, 16},     {"PIC_LOSS_0", 0x680, 2, 16},
    {"PIC_LOSS_1", 0x6C0, 2, 16},         {"PIC_LOSS_2", 0x700, 2, 16},           {"PIC_LOSS_3", 0x740, 2, 16},
    {"PIC_LOSS_4", 0x780, 2, 16},         {"PIC_BALL_KNOCKED_OUT", 0x7C0, 2, 16}, {"PIC_OBJECT_1A", 0x800, 2, 16},
    {"PIC_OBJECT_1B", 0x840, 2, 16},      {"PIC_OBJECT_2A", 0x880, 2, 16},        {"PIC_OBJECT_2B", 0x8C0, 2, 16},
    {"PIC_OBJECT_3A", 0x900, 2, 16},      {"PIC_OBJECT_3B", 0x940, 2, 16},        {"PIC_OBJECT_4", 0x980, 2, 16},
    {"PIC_FLOOR", 0x9C0, 4, 8},           {"PIC_BOTTOM_STRIP", 0xA00, 2, 24},     {"PIC_VICTORY", 0xA60, 6, 56},
    {"PIC_TITLE_BLOCK", 0xD00, 9, 72},    {"PIC_BANNER_1B", 0x1210, 19, 24},      {"PIC_BANNER_1A", 0x15A0, 19, 24},
    {"PIC_BANNER_2B", 0x1930, 13, 24},    {"PIC_BANNER_2A", 0x1BA0, 13, 24},      {"PIC_BANNER_2B_EN", 0x1E10, 13, 24},
    {"PIC_BANNER_2A_EN", 0x2080, 13, 24},
}};

// The words banner 2 holds, and its two forms that show them: the title draws the form whose words are those
// of the run's language, the Spanish when it has none.
struct BannerWords {
  std::string_view words;
  int16_t first_form;  // risen and flashed
  int16_t last_form;   // left on the title screen
};
inline constexpr std::array<BannerWords, 2> BANNER_2_FORMS = {{
    {"SALTA Y SUBE", PIC_BANNER_2A, PIC_BANNER_2B},
    {"JUMP & CLIMB", PIC_BANNER_2A_EN, PIC_BANNER_2B_EN},
}};

}  // namespace rebote
