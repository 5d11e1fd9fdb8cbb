// What the window says of a world table's answer to a game it sent: taken, refused with the board's reason, or
// no answer, in the run's language; the board's words shown as plain printable text.
#include "host/sdl/board_client.h"

#include <gtest/gtest.h>

namespace rebote {
namespace {

TEST(BoardNotice, SaysWhatTheBoardAnswered) {
  const std::vector<std::tuple<long, std::string, std::string, std::string>> cases = {
      {200, R"({"accepted": true, "rank": 3, "reason": "", "id": 7, "live": true})", "",
       "the world table took the game, rank 3, played live"},
      {200, R"({"accepted":true,"rank":12,"live":false})", "", "the world table took the game, rank 12"},
      {409, R"({"accepted":false,"reason":"this game is there already"})", "",
       "the world table refused the game: this game is there already"},
      {400, R"({"accepted":false,"reason":"<script>x</script> bad"})", "",
       "the world table refused the game: <script>x</script> bad"},
      {422, R"({"accepted":false,"reason":"the replay is not a valid game: name \"A\\B\"\tcut"})", "",
       R"(the world table refused the game: the replay is not a valid game: name "A\B"cut)"},
      {200, R"({"accepted":false,"reason":"caf\u00e9 \u0041"})", "", "the world table refused the game: caf A"},
      {200, R"({"rank": 3, "accepted": true})", "", "the world table took the game, rank 3"},
      {200, R"({"reason": "not taken", "accepted": "true"})", "", "the world table refused the game: not taken"},
      {502, R"(["accepted", true])", "", "the world table refused the game (HTTP 502)"},
      {503, "busy", "", "the world table refused the game (HTTP 503)"},
      {0, "", "Connection refused", "the world table did not answer: Connection refused"},
      {0, "", std::string("Timeout\x1b[2J\n"), "the world table did not answer: Timeout[2J"},
  };
  for (const auto& [status, body, failure, notice] : cases) {
    EXPECT_EQ(submission_notice(status, body, failure, window_notices("en")), notice) << body;
  }
}

TEST(BoardNotice, SpeaksTheRunsLanguageAroundTheBoardsOwnWords) {
  const WindowNotices spanish = window_notices("es");
  EXPECT_EQ(submission_notice(200, R"({"accepted":true,"rank":2,"live":true})", "", spanish),
            "la tabla mundial aceptó la partida, puesto 2, jugada en directo");
  EXPECT_EQ(submission_notice(422, R"({"accepted":false,"reason":"the replay is not a valid game"})", "", spanish),
            "la tabla mundial rechazó la partida: the replay is not a valid game");
  EXPECT_EQ(submission_notice(503, "busy", "", spanish), "la tabla mundial rechazó la partida (HTTP 503)");
  EXPECT_EQ(submission_notice(0, "", "Connection refused", spanish),
            "la tabla mundial no respondió: Connection refused");
}

}  // namespace
}  // namespace rebote
