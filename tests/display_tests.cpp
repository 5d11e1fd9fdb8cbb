// The display services: text placement, line ends and scrolling, colours, pixels, errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/frame.h"
#include "platform/display.h"
#include "platform/runtime_error.h"

namespace rebote {
namespace {

// Each test drives one Display through its calls, then checks the cursor, the text read back from
// the screen, single pixels, attributes or the error number. GoogleTest builds a new fixture for
// each test, so no screen state carries over and tests may run in any order. Tests choose a mode
// first where the result depends on it.
class DisplayTest : public ::testing::Test {
 protected:
  // Rows count from 1 as in SET_CURSOR, so row 0 would wrap to a huge index. Expectations hold the
  // text without padding to the screen width.
  std::string row_text(int row) const { return screen_text(display)[static_cast<size_t>(row - 1)]; }
  void graphics() {
    display.SCREEN_MODE(1);
    display.TEXT_WIDTH(40);
  }
  // Must stay above display, which is built from it: members are constructed in declaration order.
  Memory memory;
  Display display{memory};
};

// Only RuntimeError is caught; another exception escapes and fails the test. FAIL returns from the
// function, so this must stay void.
void expect_error(ErrorNumber number, const std::function<void()>& call) {
  try {
    call();
    FAIL() << "no run-time error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), number);
  }
}

TEST_F(DisplayTest, FullRowAndLineEndLeaveAnEmptyRow) {
  display.SCREEN_MODE(0);
  display.TEXT_WIDTH(40);
  display.SET_CURSOR(3, 1);
  // The 40 characters fill row 3 and already move the cursor to row 4; the line end then moves it
  // to row 5.
  display.PRINT_TEXT(std::string(40, 'x'), true);
  EXPECT_EQ(display.cursor_row(), 5);
  EXPECT_EQ(display.cursor_column(), 1);
  EXPECT_EQ(row_text(3), std::string(40, 'x'));
}

TEST_F(DisplayTest, TextThatDoesNotFitMovesWholeToTheNextRow) {
  graphics();
  display.SET_CURSOR(2, 30);
  // Columns 30 to 40 hold 11 characters and the text has 12, so none of it stays on row 2.
  display.PRINT_TEXT("ABCDEFGHIJKL", false);
  EXPECT_EQ(row_text(2), "");
  EXPECT_EQ(row_text(3), "ABCDEFGHIJKL");
  EXPECT_EQ(display.cursor_column(), 13);
}

TEST_F(DisplayTest, NumbersAndTabs) {
  graphics();
  display.SET_CURSOR(1, 1);
  // The label takes columns 1 to 7 and " 5 " takes 8 to 10, which leaves the cursor at 11.
  display.PRINT_TEXT(" VIDAS:", false);
  display.PRINT_NUMBER(5);
  EXPECT_EQ(display.cursor_column(), 11);
  display.TAB_TO(15);
  EXPECT_EQ(display.cursor_column(), 15);
  display.PRINT_NUMBER(-3);
  display.PRINT_NUMBER(0);
  EXPECT_EQ(row_text(1), " VIDAS: 5     -3  0");
  display.SET_CURSOR(4, 20);
  display.TAB_TO(15);  // left of the cursor: a line end first
  EXPECT_EQ(display.cursor_row(), 5);
  EXPECT_EQ(display.cursor_column(), 15);
  display.TAB_TO(300);  // out of range counts as 1
  EXPECT_EQ(display.cursor_row(), 6);
}

TEST_F(DisplayTest, TextModeScrollsRowsOneTo24AndKeepsRow25) {
  display.SCREEN_MODE(0);
  display.SET_CURSOR(25, 1);
  display.PRINT_TEXT("BOTTOM", false);
  display.SET_CURSOR(1, 1);
  display.PRINT_TEXT("TOP", false);
  display.SET_CURSOR(2, 1);
  display.PRINT_TEXT("SECOND", false);
  display.SET_CURSOR(24, 1);
  // The line end on row 24 pushes TOP off the screen and moves LAST to row 23.
  display.PRINT_TEXT("LAST", true);
  EXPECT_EQ(row_text(1), "SECOND");
  EXPECT_EQ(row_text(23), "LAST");
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(row_text(25), "BOTTOM");
  EXPECT_EQ(display.cursor_row(), 24);
}

TEST_F(DisplayTest, GraphicsModeScrollsTheWholePicture) {
  graphics();
  display.set_pixel(5, 9, 2);
  display.set_pixel(6, 199, 1);
  display.SET_CURSOR(24, 1);
  display.PRINT_TEXT("", true);
  EXPECT_EQ(display.pixel(5, 1), 2);
  EXPECT_EQ(display.pixel(6, 191), 1);
  EXPECT_EQ(display.pixel(6, 199), 0);
}

TEST_F(DisplayTest, TextInGraphicsErasesItsCellsInTheTextColour) {
  graphics();
  // Colour 1 is neither the background nor the new text colour, so a pixel left unerased would
  // show.
  for (int x = 0; x < 8; ++x) display.set_pixel(x, 0, 1);
  display.SET_COLOR(std::nullopt, std::nullopt, 6);  // 6 AND 3 = 2
  display.PRINT_TEXT("A", false);
  EXPECT_EQ(row_text(1), "A");
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_NE(display.pixel(x, y), 1);
  }
  display.SCREEN_MODE(1);  // same mode: the picture stays, the colour goes back to 3
  EXPECT_EQ(row_text(1), "A");
  EXPECT_EQ(display.text_colour(), 3);
}

TEST_F(DisplayTest, TextAttributes) {
  display.SCREEN_MODE(0);
  display.SET_COLOR(15, 12);
  // The background keeps its low three bits: 12 AND 7 = 4, giving 4 * 16 + 15.
  EXPECT_EQ(display.text_attribute(), 0x4F);  // white on red
  display.SET_COLOR(28);
  // 28 is 16 + 12: the 16 sets the blink bit 0x80, and the omitted background stays 4.
  EXPECT_EQ(display.text_attribute(), 0xCC);  // blinking light red on red
  display.CLEAR_SCREEN();
  EXPECT_EQ(memory.video[1], 0xCC);
  display.TEXT_WIDTH(40);  // another width is a mode change
  EXPECT_EQ(display.text_attribute(), 0x07);
  EXPECT_EQ(display.width(), 40);
}

TEST_F(DisplayTest, BlinkingTextShowsEveryOtherPhase) {
  display.SCREEN_MODE(0);
  display.TEXT_WIDTH(40);
  display.SET_COLOR(31, 0);
  display.PRINT_TEXT("\xDB", false);  // a full block
  Frame on;
  Frame off;
  render_frame(display, 0, on);
  // One phase later the block is drawn in its background colour.
  render_frame(display, BLINK_PHASE_CLOCKS, off);
  EXPECT_EQ(on.pixels[0], 0xFFFFFFu);
  EXPECT_EQ(off.pixels[0], 0x000000u);
  EXPECT_EQ(on.width, 320);
}

TEST_F(DisplayTest, ReadPixel) {
  graphics();
  display.set_pixel(319, 199, 3);
  EXPECT_EQ(display.READ_PIXEL(319, 199), 3);
  // Rounding up would reach the pixel set at 319 and return 3.
  EXPECT_EQ(display.READ_PIXEL(318.5, 199), 0);  // halves round to even
  EXPECT_EQ(display.READ_PIXEL(319.4, 199), 3);
  EXPECT_EQ(display.READ_PIXEL(320, 0), -1);
  EXPECT_EQ(display.READ_PIXEL(0, -1), -1);
}

TEST_F(DisplayTest, OutOfRangeArgumentsAreError5) {
  expect_error(ErrorNumber::IllegalArgument, [&] { display.READ_PIXEL(0, 0); });  // text mode
  graphics();
  expect_error(ErrorNumber::IllegalArgument, [&] { display.SET_CURSOR(26, 1); });
  expect_error(ErrorNumber::IllegalArgument, [&] { display.SET_CURSOR(1, 41); });
  expect_error(ErrorNumber::IllegalArgument, [&] { display.TEXT_WIDTH(60); });
  expect_error(ErrorNumber::IllegalArgument, [&] { display.SCREEN_MODE(2); });
  display.SCREEN_MODE(0);
  expect_error(ErrorNumber::IllegalArgument, [&] { display.SET_COLOR(32); });
  expect_error(ErrorNumber::IllegalArgument, [&] { display.SET_COLOR(std::nullopt, 16); });
  // An exception here would fail the test.
  display.SET_CURSOR(25, 40);  // row 25 is reachable, the legend being hidden
}

}  // namespace
}  // namespace rebote
