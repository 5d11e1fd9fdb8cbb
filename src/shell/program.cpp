// The dispatcher: one table of the screens with their handlers, and the loop that runs them.
#include "shell/program.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "game/screen.h"
#include "shell/rooms.h"

namespace rebote {

// Owns the rooms and the current screen. Each handler runs its screen to the end and returns the
// screen to go to next, so the flow between screens lies in those return values and not in the
// table.
class Program::Dispatcher {
 public:
  Dispatcher(Machine& machine, TraceSink* trace, Catalog texts)
      : m(machine), trace_(trace), rooms_(machine, trace, std::move(texts)) {
    // enter() finds a handler by the screen's numeric value, so entry i must be for the screen
    // with value i: entry 0 for value 0, entry 1 for value 1. An entry left out fails here too, as
    // the table's zero-filled tail would repeat value 0.
    for (size_t i = 0; i < screens_.size(); ++i) {
      if (screens_[i].screen != static_cast<Screen>(i)) throw std::logic_error("the screen table is out of order");
    }
  }

  // Runs the screens until one ends the program; the current screen is Ended after it, however it ended.
  void run() {
    // Declared ahead of the loop so that its destructor also runs when a handler's exception
    // unwinds through here.
    const ProgramEnd end(current_);
    Screen next = Screen::START_UP;
    while (next != Screen::Ended) next = enter(next);
  }

  Rooms& rooms() { return rooms_; }
  // A reference, not a copy: the view is built once and must see each later change of screen.
  const Screen& current() const { return current_; }
  void start_games_with_random_state(uint32_t state, bool every_game) {
    game_random_state_ = state;
    every_game_ = every_game;
  }

 private:
  // Sets the current screen to Ended when the run leaves, by its end or by an exception.
  class ProgramEnd {
   public:
    explicit ProgramEnd(Screen& current) : current_(current) {}
    // A copy would set the screen to Ended when it was destroyed, while the run was still going.
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;
    ~ProgramEnd() { current_ = Screen::Ended; }

   private:
    Screen& current_;
  };

  struct ScreenEntry {
    Screen screen;
    std::function<Screen()> handler;
  };

  Screen enter(Screen screen) {
    const auto index = static_cast<size_t>(screen);
    // Keeps a value outside the table from indexing past its end; the run then ends as if Ended
    // had been returned.
    if (index >= screens_.size()) return Screen::Ended;
    const ScreenEntry& entry = screens_[index];
    // Set before the handler is called, so a host that reads the view during the screen sees the
    // right one.
    current_ = screen;
    // Only entering JUGAR sets the sequence; the other screens of a game carry on from where it
    // stands.
    if (screen == Screen::JUGAR && game_random_state_) {
      m.set_random_state(*game_random_state_);
      // Without every_game_ the state is used once, and a second game goes on with the sequence as
      // the first left it.
      if (!every_game_) game_random_state_.reset();
    }
    if (trace_ != nullptr) trace_->screen(m.tick(), screen);
    return entry.handler();
  }

  Machine& m;
  TraceSink* trace_ = nullptr;
  Rooms rooms_;
  Screen current_ = Screen::START_UP;
  std::optional<uint32_t> game_random_state_;  // taken when the first game starts
  bool every_game_ = false;                    // and kept for every game after it
  // The handlers capture this, so the dispatcher must stay at one address; Rooms cannot be copied,
  // which rules out copying or moving it.
  const std::array<ScreenEntry, SCREEN_COUNT> screens_ = {{
      {Screen::START_UP, [this] { return rooms_.menu.START_UP(); }},
      {Screen::MAIN_MENU, [this] { return rooms_.menu.MAIN_MENU(); }},
      {Screen::JUGAR, [this] { return rooms_.game.JUGAR(); }},
      {Screen::START_PHASE, [this] { return rooms_.game.START_PHASE(); }},
      {Screen::LOSE_LIFE, [this] { return rooms_.game.LOSE_LIFE(); }},
      {Screen::PHASE_CLEARED, [this] { return rooms_.game.PHASE_CLEARED(); }},
      {Screen::ENHORABUENA, [this] { return rooms_.game_end.ENHORABUENA(); }},
      {Screen::GAME_END, [this] { return rooms_.game_end.GAME_END(); }},
      {Screen::REDEFINIR_TECLADO, [this] { return rooms_.redefinition.REDEFINIR_TECLADO(); }},
      {Screen::INSTRUCCIONES, [this] { return rooms_.instructions.INSTRUCCIONES(); }},
      {Screen::TABLA_DE_RECORDS, [this] { return rooms_.records.TABLA_DE_RECORDS(); }},
      {Screen::TERMINAR, [this] { return rooms_.menu.TERMINAR(); }},
  }};
};

// The view keeps references into the dispatcher, so dispatcher_ must stay declared before view_:
// built first, destroyed last.
Program::Program(Machine& machine, TraceSink* trace, Catalog texts)
    : dispatcher_(std::make_unique<Dispatcher>(machine, trace, std::move(texts))),
      view_(dispatcher_->rooms(), dispatcher_->current()) {}

// Defined here because unique_ptr needs the complete Dispatcher to delete it, and the header only
// declares that class.
Program::~Program() = default;

void Program::start_with_records(const RecordTable& table, RecordStore* store) {
  dispatcher_->rooms().records.start_with(table, store);
}

void Program::start_with_keys(const ControlKeyScans& scans) { dispatcher_->rooms().keys.starting_scans = scans; }

void Program::start_games_with_random_state(uint32_t state) {
  dispatcher_->start_games_with_random_state(state, false);
}

// Shares its stored state with start_games_with_random_state(), so the later call of the two wins.
void Program::start_every_game_with_random_state(uint32_t state) {
  dispatcher_->start_games_with_random_state(state, true);
}

void Program::run() { dispatcher_->run(); }

// Worked out from the live keys at each call, so it follows a redefinition.
ControlKeyScans ProgramView::control_scans() const { return control_key_scans(rooms_.keys); }

const std::optional<ControlKeyScans>& ProgramView::starting_keys() const { return rooms_.keys.starting_scans; }

int16_t ProgramView::VIDAS() const { return rooms_.state.VIDAS; }

const RecordTable& ProgramView::records() const { return rooms_.records.table(); }

const std::string& ProgramView::player_name() const { return rooms_.game_end.player_name(); }

long ProgramView::assists_used() const { return rooms_.game.assists_used(); }

long ProgramView::frames_played() const { return rooms_.game.frames_played(); }

int16_t ProgramView::score() const { return rooms_.state.PUNTOS; }

bool ProgramView::paused() const { return rooms_.game.paused(); }

uint64_t ProgramView::records_saved() const { return rooms_.records.saves(); }

uint64_t ProgramView::keys_redefined() const { return rooms_.redefinition.redefinitions(); }

}  // namespace rebote
