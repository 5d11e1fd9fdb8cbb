// Writes rebote-board's manual options from its options table into the page between its marks, or with
// --check says whether the page is up to date.
#include "board/board_options.h"
#include "manual_page.h"

int main(int argc, char** argv) {
  return rebote::renew_manual_page(argc, argv, "rebote_board_manual", rebote::board::board_manual_options());
}
