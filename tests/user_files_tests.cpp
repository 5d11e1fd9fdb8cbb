// The user's files beside the records (settings, kept keys) under the one safe-file policy, and every save
// that waits for another run's lock: it freezes nothing, outlasts no stop signal and loses nothing silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "adapters/record_file.h"
#include "headless_run.h"
#include "host/headless/headless_host.h"
#include "session/saved_data.h"
#include "session/session.h"

namespace rebote {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::read_text_file;
using testing::ScratchFolder;

// A game lost at once with a record typed as NAME, then the menu again.
constexpr std::string_view RECORD_SCRIPT =
    "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n300 tap space\n320 type ANA\n"
    "330 tap enter\n340 tap space\n";

// The exclusive lock another run would hold on `path` (made when missing), until it goes.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << path;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool holds_ana(const fs::path& records) { return read_text_file(records).find(" ANA\n") != std::string::npos; }

// A record made while another run holds the records file's lock: the game goes on, and the record is saved
// when the lock comes free, or said to be lost (status 1) when it does not within the wait; a stop signal
// during that wait ends the run within a second, by that signal.
TEST(LockWaits, ARecordWaitsInMemoryForTheLockAndAStopEndsTheWaitAtOnce) {
  enum class Then { Release, Keep, Stop };
  struct Case {
    const char* what;
    Then then;
    int status;
    bool kept;
    const char* message;
  };
  const Case cases[] = {
      {"the lock freed after a second", Then::Release, 0, true, ""},
      {"the lock kept past the wait", Then::Keep, 1, false,
       "another run keeps it locked; this run's new scores are lost"},
      {"SIGTERM during the wait", Then::Stop, 128 + SIGTERM, false, "this run's new scores are lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    std::ofstream(folder.file("script.txt")) << RECORD_SCRIPT;
    const fs::path records = folder.file("rec");
    HeldLock lock(records);
    const auto started = Clock::now();
    const pid_t run = testing::spawn_rebote(
        folder, {"--ticks", "400", "--records", records.string(), "--script", folder.file("script.txt").string()});
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the run is waiting at its end by now
    if (c.then == Then::Release) lock.release();
    const auto signalled = Clock::now();
    if (c.then == Then::Stop) ::kill(run, SIGTERM);
    EXPECT_EQ(testing::wait_for(run), c.status) << read_text_file(folder.file("err.txt"));
    const auto ended = Clock::now();
    EXPECT_EQ(holds_ana(records), c.kept) << read_text_file(records);
    EXPECT_NE(read_text_file(folder.file("err.txt")).find(c.message), std::string::npos)
        << read_text_file(folder.file("err.txt"));
    if (c.then == Then::Stop) {
      EXPECT_LT(ended - signalled, std::chrono::seconds(1)) << "the stop waited for the lock";
    }
    if (c.then == Then::Keep) {
      EXPECT_LT(ended - started, std::chrono::seconds(15)) << "the wait is bounded";
    }
  }
}

// Within a run a save never waits out a held lock: the entries wait, and the next save takes them along.
TEST(LockWaits, ASaveDuringTheRunDoesNotWaitAndTheNextOneTakesTheWaitingEntries) {
  ScratchFolder folder;
  const fs::path records = folder.file("rec");
  std::ostringstream reports;
  RecordFile file(records, reports);
  file.wait_for_lock_by({});
  RecordTable table;
  file.load(table);
  table.insert(500, "FIRST");
  {
    HeldLock lock(records);
    const auto asked = Clock::now();
    EXPECT_FALSE(file.save(table));
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    EXPECT_TRUE(file.saves_pending());
  }
  table.insert(400, "SECOND");
  EXPECT_TRUE(file.save(table)) << reports.str();
  EXPECT_FALSE(file.saves_pending());
  const std::string text = read_text_file(records);
  EXPECT_NE(text.find("500 FIRST\n400 SECOND\n"), std::string::npos) << text;
  EXPECT_EQ(reports.str(), "");
  file.finish_saves({});
  EXPECT_FALSE(file.save_failed());
}

// ---- The settings file under --write-config ----

using ProgramRun = testing::HeadlessRun;

// The executable run in `folder` with `args` (shell words) as run_in runs it, under env's words `environment`
// (its HOME unset by "-u HOME", or given another) and after the words `before` (a command that runs it).
ProgramRun run_window_command(const ScratchFolder& folder, const std::string& args, const std::string& environment = "",
                              const std::string& before = "") {
  fs::create_directories(folder.file("home"));
  ProgramRun run;
  run.status = testing::run_in(
      folder, before + " env " + environment + " " + testing::rebote_command(args) + " > out.txt 2> err.txt");
  run.err = read_text_file(folder.file("err.txt"));
  return run;
}

struct FileFacts {
  std::string text;
  ino_t inode = 0;
  mode_t mode = 0;
  nlink_t links = 0;
};

FileFacts facts_of(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
  return {read_text_file(path), facts.st_ino, facts.st_mode, facts.st_nlink};
}

// A settings file the game could not read whole, may not replace, or would make too large to read at the next
// start, or a link to a file that is no settings file, is left byte for byte (status 1); one it may replace
// keeps its comments and unknown lines.
TEST(SettingsFile, WriteConfigReplacesOnlyAFileItReadWholeAndKeepsWhatItDoesNotKnow) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int status;
    const char* message;
  };
  const auto text_of = [](std::string text) { return [text](const fs::path& file) { std::ofstream(file) << text; }; };
  const Case cases[] = {
      {"a file one byte over 64 KiB", text_of(std::string(64 * 1024 + 1, '#')), 1, "at most 64 KiB"},
      {"a file of exactly 64 KiB", text_of(std::string(64 * 1024 - 1, '#') + "\n"), 1, "more than the 65536"},
      {"a file the new lines take past 64 KiB", text_of(std::string(65000 - 1, '#') + "\n"), 1,
       "more than the 65536"},
      {"a file with room for the new lines", text_of(std::string(60000 - 1, '#') + "\n"), 0, ""},
      {"a link to a settings file",
       [&](const fs::path& file) {
         text_of("# mine\nscale = 2\n")(file.parent_path() / "real.conf");
         fs::create_symlink(file.parent_path() / "real.conf", file);
       },
       0, ""},
      {"a link to a file that is no settings file",
       [&](const fs::path& file) {
         text_of("PINCHA\x01\x02 not settings\n")(file.parent_path() / "other.bin");
         fs::create_symlink(file.parent_path() / "other.bin", file);
       },
       1, "not a settings file"},
      {"a read-only file",
       [&](const fs::path& file) {
         text_of("volume = 40\n")(file);
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       1, "is read-only"},
      {"a hard link",
       [&](const fs::path& file) {
         text_of("volume = 40\n")(file);
         fs::create_hard_link(file, file.parent_path() / "other");
       },
       1, "other hard links"},
      {"a file of junk", text_of(std::string("\x01\x02\xff junk\0 more", 15)), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const fs::path file = folder.file("home/.config/rebote/rebote.conf");
    fs::create_directories(file.parent_path());
    c.make(file);
    const FileFacts before = facts_of(file);
    const ProgramRun run = run_window_command(folder, "--write-config --volume 30");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    const FileFacts after = facts_of(file);
    if (c.status != 0) {
      EXPECT_EQ(after.text, before.text);
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(after.links, before.links);
    } else {
      EXPECT_TRUE(after.text.starts_with(before.text.substr(0, before.text.rfind('\n') + 1))) << "what it held is kept";
      EXPECT_NE(after.text.find("\nvolume = 30\n"), std::string::npos) << after.text;
    }
  }
}

TEST(SettingsFile, WriteConfigKeepsCommentsAndUnknownLinesAndUpdatesKeysWhereTheyStand) {
  ScratchFolder folder;
  const fs::path file = folder.file("home/.config/rebote/rebote.conf");
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "# my own note\nvolume = 40\ncolour = red\n\n  mute=yes\r\nscale=2\n# records = \n";
  const ProgramRun run = run_window_command(folder, "--write-config --volume 30 --scale 3 --records /r/rec");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = read_text_file(file);
  EXPECT_TRUE(
      text.starts_with("# my own note\nvolume = 30\ncolour = red\n\n  mute=yes\r\nscale = 3\nrecords = /r/rec\n"))
      << "a line that gives its value stays as it stands: " << text;
  EXPECT_NE(text.find("\naspect = 4:3\n"), std::string::npos) << "the keys it lacked are added: " << text;
}

// ---- The command line around the files ----

// Outputs that would write over the settings file just read are refused; names in messages never reach the
// terminal raw; a tick planned past the end of the clock does not wrap; a window run that can keep its scores
// nowhere says so at its start; a folder variable that is not absolute is ignored with a line saying so.
TEST(CommandLineFiles, ClashesQuotingTicksAndMissingFoldersAreSaid) {
  struct Case {
    const char* what;
    std::string args;
    std::string environment;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"--record over the settings", "--record home/.config/rebote/rebote.conf", "", 2, "the settings file"},
      {"--trace over the settings through ..", "--trace home/.config/rebote/../rebote/rebote.conf", "", 2,
       "the settings file"},
      {"a data folder of escapes", "--headless --ticks 1 --data-dir \"$(printf 'x\\033[2J\\033[31mRED')\"", "", 2,
       "--data-dir 'x\\x1B[2J\\x1B[31mRED' is not a folder"},
      {"a screenshot name of escapes", "--headless --screenshot \"$(printf '99:t/\\033]0;TITLE\\007.png')\"", "", 2,
       "\\x1B]0;TITLE\\x07"},
      {"no HOME and no XDG folder", "", "-u HOME", 1, "no folder to keep the high scores and keys"},
      {"a relative HOME", "", "HOME=rel", 1, "HOME is 'rel', not an absolute folder: ignored"},
      {"a relative XDG_DATA_HOME", "--no-records", "XDG_DATA_HOME=data", 1,
       "XDG_DATA_HOME is 'data', not an absolute folder: ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    fs::create_directories(folder.file("home/.config/rebote"));
    std::ofstream(folder.file("home/.config/rebote/rebote.conf")) << "volume = 40\n";
    const ProgramRun run = run_window_command(folder, c.args, c.environment);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
    EXPECT_EQ(read_text_file(folder.file("home/.config/rebote/rebote.conf")), "volume = 40\n");
  }
}

// A capture at the last tick there is: the run's idle end lies past it, not at tick 65542 after a wrap.
TEST(CommandLineFiles, AnIdleEndPastTheLastTickDoesNotWrapAround) {
  ScratchFolder folder;
  const ProgramRun run = run_window_command(folder, "--headless --text 18446744073709551615", "", "timeout -s TERM 1");
  EXPECT_EQ(run.status, 124) << "the run went on until stopped: " << run.err;
  EXPECT_EQ(run.err.find("ends at tick"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("program ended"), std::string::npos) << run.err;
}

// ---- The kept keys ----

// The headless host lent to the start-up sequence, with `meddle` called at a clock tick of the run.
class MeddledSession : public SessionHost, public Host {
 public:
  MeddledSession(const SessionOptions& options, uint64_t at_tick, std::function<void()> meddle)
      : options_(options), at_tick_(at_tick), meddle_(std::move(meddle)) {}
  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    host_.emplace(options_, std::move(script), text_, error);
    return host_->ok();
  }
  Host& host() override { return *this; }
  bool finish(const Machine& machine, std::string& error) override { return host_->finish(machine, error); }
  void clock_tick(Machine& machine, uint64_t tick) override {
    if (tick == at_tick_ && meddle_) meddle_();
    host_->clock_tick(machine, tick);
  }
  void waited(Machine& machine) override { host_->waited(machine); }
  void speaker(uint64_t at_clocks, uint16_t divisor) override { host_->speaker(at_clocks, divisor); }
  void entry_taken(uint64_t music_tick, const ToneEntry& entry) override { host_->entry_taken(music_tick, entry); }

 private:
  const SessionOptions& options_;
  uint64_t at_tick_;
  std::function<void()> meddle_;
  std::ostringstream text_;
  std::optional<HeadlessHost> host_;
};

// A redefinition is kept only in a file this run may replace as it stands at the save: not one with other
// hard links, not one that something else put in its place during the run.
TEST(KeptKeys, ARedefinitionReplacesOnlyAKeysFileOfOneLinkThatIsStillAKeysFile) {
  const std::string old_keys = keys_text({30, 48, 46, 32});
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> before;
    std::function<void(const fs::path&)> during;
    bool kept;
    const char* message;
  };
  const Case cases[] = {
      {"a keys file", [&](const fs::path& keys) { std::ofstream(keys) << old_keys; }, nullptr, true, ""},
      {"a keys file with a second hard link",
       [&](const fs::path& keys) {
         std::ofstream(keys) << old_keys;
         fs::create_hard_link(keys, keys.parent_path() / "linked");
       },
       nullptr, false, "other hard links"},
      {"a keys file replaced by notes during the run", [&](const fs::path& keys) { std::ofstream(keys) << old_keys; },
       [](const fs::path& keys) {
         std::ofstream(keys.string() + ".new") << "my notes\n";
         fs::rename(keys.string() + ".new", keys);
       },
       false, "not what this run read"},
      {"a keys file another run rewrote during the run", [&](const fs::path& keys) { std::ofstream(keys) << old_keys; },
       [](const fs::path& keys) {
         std::ofstream(keys) << keys_text({16, 17, 18, 19});
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const fs::path keys = folder.file("saved/keys");
    fs::create_directories(keys.parent_path());
    c.before(keys);
    const std::string held_before = read_text_file(keys);
    std::ofstream(folder.file("script.txt")) << "130 tap 2\n160 tap e\n170 tap f\n180 tap g\n190 tap h\n";
    SessionOptions options;
    options.stop_tick = 400;
    RunPlan plan;
    plan.script_path = folder.file("script.txt").string();
    plan.data_folders = {REBOTE_BUILD_DIR};
    plan.keys_path = keys;
    MeddledSession session(options, 300, c.during ? std::function<void()>([&] { c.during(keys); }) : nullptr);
    std::ostringstream err;
    const int status = run_session(plan, session, err);
    const std::string held_after = read_text_file(keys);
    if (c.kept) {
      EXPECT_EQ(status, 0) << err.str();
      EXPECT_EQ(parse_keys(held_after), (ControlKeyScans{18, 33, 34, 35})) << held_after;
    } else {
      EXPECT_EQ(status, 1) << err.str();
      EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
      EXPECT_NE(held_after, keys_text({18, 33, 34, 35}));
      if (!c.during) {
        EXPECT_EQ(held_after, held_before);
        EXPECT_EQ(fs::hard_link_count(keys), 2u);
      }
    }
  }
}

}  // namespace
}  // namespace rebote

namespace rebote {
namespace {

std::string table_of(const std::vector<RecordEntry>& entries) {
  RecordTable table;
  for (const RecordEntry& entry : entries) table.insert(entry.score, entry.name);
  return format_records(table);
}

// What a browser tab keeps: the stored table as another tab left it, with this tab's new records put in.
TEST(BrowserRecords, ATabMergesItsNewRecordsIntoWhatAnotherTabStored) {
  const std::string start = table_of({{300, "OLD"}});
  struct Case {
    const char* what;
    std::optional<std::string> held;
    std::string now;
    std::string before;
    std::optional<std::string> merged;
  };
  const Case cases[] = {
      {"another tab stored TAB1", table_of({{300, "OLD"}, {500, "TAB1"}}), table_of({{300, "OLD"}, {400, "TAB2"}}),
       start, table_of({{300, "OLD"}, {500, "TAB1"}, {400, "TAB2"}})},
      {"nothing stored yet", std::nullopt, table_of({{400, "TAB2"}}), "", table_of({{400, "TAB2"}})},
      {"a second record of the same tab", table_of({{500, "TAB1"}, {400, "TAB2"}}),
       table_of({{400, "TAB2"}, {200, "MORE"}}), table_of({{400, "TAB2"}}),
       table_of({{500, "TAB1"}, {400, "TAB2"}, {200, "MORE"}})},
      {"the stored entry is no table now", std::string("my notes\n"), table_of({{400, "TAB2"}}), start, std::nullopt},
      {"a stored entry with a NUL", std::string("rebote-records 1\n300 O\0D\n", 25) + table_of({}).substr(17),
       table_of({{400, "TAB2"}}), start, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    EXPECT_EQ(merged_records(c.held, c.now, c.before, problem), c.merged) << problem;
    EXPECT_EQ(problem.empty(), c.merged.has_value()) << problem;
    if (!c.merged) {
      EXPECT_EQ(problem.find("no line end"), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace rebote
