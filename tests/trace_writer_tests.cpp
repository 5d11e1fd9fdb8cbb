// The trace file: the lines it writes, across many blocks and with numbers of every size.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "headless_run.h"
#include "adapters/trace_writer.h"

namespace rebote {
namespace {

using testing::ScratchFolder;

// The line of a frame as stream formatting writes it: what the trace has always held.
std::string expected_line(const FrameRecord& r) {
  // Built with plain stream output and not with the writer's own code, so the two ways of
  // formatting check each other.
  std::ostringstream out;
  out << "{\"tick\":" << r.tick << ",\"frame\":" << r.frame << ",\"FASE\":" << r.FASE << ",\"VIDAS\":" << r.VIDAS
      << ",\"PUNTOS\":" << r.PUNTOS << ",\"BALL_X\":" << r.BALL_X << ",\"BALL_Y\":" << r.BALL_Y
      << ",\"JUMP_COUNT\":" << r.JUMP_COUNT << ",\"KNOCKOUT_COUNT\":" << r.KNOCKOUT_COUNT
      << ",\"HOLE_COUNT\":" << r.HOLE_COUNT << ",\"OBJECT_HIT\":" << r.OBJECT_HIT << ",\"holes\":[";
  // The comma goes before each item but the first, so an empty list comes out as [] and none ends
  // in a comma.
  for (size_t i = 0; i < r.holes.size(); ++i) {
    out << (i ? "," : "") << '[' << r.holes[i][0] << ',' << r.holes[i][1] << ',' << r.holes[i][2] << ']';
  }
  out << "],\"objects\":[";
  for (size_t i = 0; i < r.objects.size(); ++i)
    out << (i ? "," : "") << '[' << r.objects[i][0] << ',' << r.objects[i][1] << ']';
  out << "]}\n";
  return out.str();
}

TEST(TraceWriter, LinesAreThoseOfStreamFormattingOverManyBlocks) {
  ScratchFolder folder;
  const std::string path = folder.file("trace.json").string();
  std::string error;
  TraceWriter trace(path, error);
  ASSERT_TRUE(trace.ok()) << error;
  std::string expected;
  // Sends one screen change to the writer and to the expected text. The name is passed apart from
  // the enum value, so a wrong name in the writer shows up as a difference.
  const auto screen = [&](uint64_t tick, Screen entered, std::string_view name) {
    trace.screen(tick, entered);
    expected += "{\"tick\":" + std::to_string(tick) + ",\"screen\":\"" + std::string(name) + "\"}\n";
  };
  screen(0, Screen::MAIN_MENU, "MAIN_MENU");
  constexpr int LOWEST = std::numeric_limits<int>::min();
  constexpr int HIGHEST = std::numeric_limits<int>::max();
  for (long n = 1; n <= 5000; ++n) {  // about a megabyte: many blocks
    FrameRecord r;
    // Frame 4000 has the largest tick, the 20 digits of 18446744073709551615, and frame 4001 the
    // lowest frame number; the others count up, so line lengths vary.
    r.tick = n == 4000 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(n) * 7;
    r.frame = n == 4001 ? std::numeric_limits<long>::min() : n;
    // Runs from -3 to 3: n = 7 gives -3, n = 10 gives 0 and n = 13 gives 3.
    r.FASE = static_cast<int>(n % 7) - 3;
    r.VIDAS = n % 2 ? LOWEST : HIGHEST;
    r.PUNTOS = static_cast<int>(n * 13);
    r.BALL_X = -static_cast<int>(n);
    r.BALL_Y = 0;
    r.JUMP_COUNT = r.KNOCKOUT_COUNT = r.HOLE_COUNT = r.OBJECT_HIT = static_cast<int>(n % 10);
    // From 0 to 11 holes and 0 to 5 objects; at n = 12 both lists are empty.
    for (long h = 0; h < n % 12; ++h) r.holes.push_back({static_cast<int>(h), LOWEST, HIGHEST});
    for (long o = 0; o < n % 6; ++o) r.objects.push_back({HIGHEST, static_cast<int>(-o)});
    trace.frame(r);
    expected += expected_line(r);
    // Its tick, 2500, is below the 17500 of the frame just written: lines stand in the order of
    // the calls, not sorted by tick.
    if (n == 2500) screen(n, Screen::LOSE_LIFE, "LOSE_LIFE");
  }
  // The file is read only after finish, as the last frames have no screen line after them.
  ASSERT_TRUE(trace.finish(error)) << error;
  EXPECT_EQ(testing::read_text_file(path), expected);
}

TEST(TraceWriter, AScreenLineIsInTheFileAtOnceWithTheFramesBeforeIt) {
  ScratchFolder folder;
  const std::string path = folder.file("trace.json").string();
  std::string error;
  TraceWriter trace(path, error);
  FrameRecord r;
  r.frame = 1;
  trace.frame(r);
  trace.screen(3, Screen::JUGAR);
  // Read while the writer is still open and before any flush is asked for.
  EXPECT_EQ(testing::read_text_file(path), expected_line(r) + "{\"tick\":3,\"screen\":\"JUGAR\"}\n");
  trace.frame(r);
  ASSERT_TRUE(trace.flush());
  EXPECT_EQ(testing::read_text_file(path), expected_line(r) + "{\"tick\":3,\"screen\":\"JUGAR\"}\n" + expected_line(r));
  ASSERT_TRUE(trace.finish(error)) << error;
}

}  // namespace
}  // namespace rebote
