// The world table's store: one interface for the games and start tokens, whatever database holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rebote::board {

// A verified game as the table keeps it: every figure comes from the replay, never from the client.
struct GameRow {
  int64_t id = 0;
  std::string fingerprint;
  std::string name;
  int score = 0;
  int phases = 0;
  int lives = 0;
  bool assisted = false;
  bool live = false;
  uint64_t game_ticks = 0;
  std::string game_version;
  int64_t submitted_at = 0;  // seconds since the Unix epoch
  std::string day;           // "YYYY-MM-DD" of the day whose game it is; empty: no day's
  bool late = false;         // a day's game that came after its day closed: kept, not in the day's table
};

// A day whose game has been drawn, with the best of its table when it has one.
struct DayRow {
  std::string day;  // "YYYY-MM-DD"
  uint32_t random_state = 0;
  std::optional<GameRow> winner;  // the best unassisted game that came in time
};

enum class AddOutcome { added, duplicate };

struct AddResult {
  AddOutcome outcome = AddOutcome::added;
  int64_t id = 0;  // the new entry's, or the one already holding the fingerprint
};

// A failure of the database itself (unreachable, full, a broken schema): never a refused game.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached (down, restarting, refusing connections): worth trying again shortly.
class StoreUnavailable : public StoreError {
 public:
  using StoreError::StoreError;
};

// Every method is safe to call from several threads at once, and several processes may share one database.
class Store {
 public:
  virtual ~Store() = default;

  // Stores a game and its replay unless its fingerprint is there already (also a removed one).
  virtual AddResult add(const GameRow& game, const std::string& replay) = 0;
  // The best listed games of one category: highest score first, the earlier of equal scores first.
  virtual std::vector<GameRow> top(bool assisted, int limit) = 0;
  // Where a listed entry stands in its category, from 1; nullopt when it is not listed.
  virtual std::optional<int64_t> rank(int64_t id) = 0;
  // The replay of a listed entry.
  virtual std::optional<std::string> replay(int64_t id) = 0;
  // Takes an entry down: it leaves the table, its name and replay are dropped, its fingerprint stays refused.
  virtual bool remove(int64_t id) = 0;
  // How many games are listed.
  virtual int64_t count() = 0;
  // Gives each listed game stored with a fingerprint of the earlier kind (of the ticks as well as the frames) the
  // one `fingerprint_of` its replay gives now; a game it finds no fingerprint for, or whose new one another
  // game holds already, keeps its old one. Returns how many were renewed.
  virtual long renew_fingerprints(
      const std::function<std::optional<std::string>(const std::string& replay)>& fingerprint_of) = 0;

  // Keeps `random_state` as the state of `day` ("YYYY-MM-DD") unless the day has one already; the day's state
  // then, or nullopt when another day holds that state (draw another).
  virtual std::optional<uint32_t> day_state(const std::string& day, uint32_t random_state, int64_t drawn_ms) = 0;
  // The day whose state `random_state` is, if any.
  virtual std::optional<std::string> day_of_state(uint32_t random_state) = 0;
  // The best listed games of one day's table in one category (`late`: those that came after the day closed).
  virtual std::vector<GameRow> top_of_day(const std::string& day, bool assisted, bool late, int limit) = 0;
  // Where a listed entry stands in its day's table, from 1; nullopt when it is in none.
  virtual std::optional<int64_t> rank_in_day(int64_t id) = 0;
  // The days drawn up to `last_day`, the latest first, at most `limit`.
  virtual std::vector<DayRow> days(const std::string& last_day, int limit) = 0;

  // Keeps a start token given out at `issued_ms` (milliseconds since the epoch); forgets those older than
  // `forget_before_ms`.
  virtual void add_token(const std::string& token, int64_t issued_ms, int64_t forget_before_ms) = 0;
  // When a token was given out, while it is unspent; nullopt when it is unknown or spent.
  virtual std::optional<int64_t> token_issued(const std::string& token) = 0;
  // Takes a token back once: when it was given out, or nullopt when it is unknown or already used.
  virtual std::optional<int64_t> take_token(const std::string& token) = 0;
};

// Opens the database `where` names: `postgresql://...` or `postgres://...` (through libpq), otherwise a
// SQLite file (made with its folder when missing). Brings its schema up to date. Throws StoreError.
std::unique_ptr<Store> open_store(const std::string& where);

}  // namespace rebote::board
