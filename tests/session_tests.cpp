// The session's pure parts: the command line read against the options table, the settings file, the saved
// data folders and kept keys, the clobbering check, and the help and manual written from the table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "headless_run.h"
#include "media/script.h"
#include "session/options.h"
#include "session/output_check.h"
#include "session/saved_data.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/start_command.h"

namespace rebote {
namespace {

using testing::ScratchFolder;

// The views point into the strings of `args` and own nothing, so `args` must outlive them. A
// temporary list, as in words({"--mute"}), lives to the end of the full expression, which is long
// enough for the call that takes it.
std::vector<std::string_view> words(const std::vector<std::string>& args) {
  return std::vector<std::string_view>(args.begin(), args.end());
}

// The command line read and applied to the defaults; the first problem met, empty when none.
std::string read_line(const std::vector<std::string>& args, SessionOptions& options) {
  // Three steps, each run only when the one before found nothing: the words are read, then applied
  // over what `options` already holds, then the resulting set is checked as a whole. A problem
  // between two options, such as --text=101 with --ticks=100, is thus judged on the final values.
  // `options` is not reset first, so a caller can apply a second line on top of an earlier one.
  CommandLine line;
  std::string problem = parse_command_line(words(args), line);
  if (problem.empty()) problem = apply_options(line, options);
  if (problem.empty()) problem = check_option_set(options);
  return problem;
}

// The three lines say the same thing with "=" or with a following argument and in a different
// order, so one set of expectations serves them all. The last also ends in a bare "--", which is
// accepted when nothing follows it.
TEST(CommandLine, TakesValuesInEitherFormAndOptionsInAnyOrder) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--headless", "--volume=50", "--ticks", "10", "--mute"},
           {"--mute", "--volume", "50", "--headless", "--ticks=10"},
           {"--ticks=10", "--mute", "--volume=50", "--headless", "--"},
       }) {
    SessionOptions options;
    ASSERT_EQ(read_line(args, options), "") << args[0];
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.sound.volume_percent, 50);
    EXPECT_TRUE(options.sound.muted);
    EXPECT_EQ(options.stop_tick, 10u);
  }
}

// An option that needs a value takes the next argument whatever it looks like, so "--odd" becomes
// the trace's path and is not refused as unknown. The inline form splits at the first "=" only:
// "--wav=a=b.wav" gives "a=b.wav". A screenshot splits at its first colon in the same way:
// "5:x:y.png" leaves "x:y.png" as the file.
TEST(CommandLine, ValueMayLookLikeAnOptionOrHoldAnEqualsSign) {
  SessionOptions options;
  ASSERT_EQ(read_line({"--headless", "--trace", "--odd", "--wav=a=b.wav", "--screenshot=5:x:y.png"}, options), "");
  EXPECT_EQ(options.trace_path, "--odd");
  EXPECT_EQ(options.wav_path, "a=b.wav");
  // Fatal on purpose: the next line reads element 0, which an empty list does not have.
  ASSERT_EQ(options.screenshots.size(), 1u);
  EXPECT_EQ(options.screenshots[0].second, "x:y.png");
}

// Only the reading step is run here, since the action is already settled by it. Of two such
// options the first one wins: "--version --help" gives Version. A line with neither gives Run.
TEST(CommandLine, HelpAndVersionAnywhere) {
  struct Case {
    std::vector<std::string> args;
    CommandAction action;
  };
  for (const Case& c : std::vector<Case>{{{"-h"}, CommandAction::Help},
                                         {{"--mute", "--help"}, CommandAction::Help},
                                         {{"--headless", "-V"}, CommandAction::Version},
                                         {{"--version", "--help"}, CommandAction::Version},
                                         {{"--mute"}, CommandAction::Run}}) {
    CommandLine line;
    ASSERT_EQ(parse_command_line(words(c.args), line), "");
    EXPECT_EQ(line.action, c.action) << c.args.back();
  }
}

// Each line goes through all three steps of read_line and must stop with the message given. Lines
// that test the value of a headless option also carry --headless, so that the missing mode cannot
// be what is complained about.
TEST(CommandLine, RefusesWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Short options are not bundled: "-hV" is refused whole although "-h" and "-V" both exist. After
  // "--" even a known option is a stray argument. An empty value is told apart from a missing one:
  // "--ticks" at the end of the line "needs a value", while "--records" followed by an empty
  // string gets "not an empty one".
  const std::vector<Case> cases{
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-hV"}, "unknown option '-hV'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--", "--mute"}, "unexpected argument '--mute'"},
      {{"--mute=loud"}, "--mute takes yes or no, not 'loud'"},
      {{"--version=yes"}, "--version takes no value"},
      {{"--headless", "--ticks"}, "--ticks needs a value"},
      {{"--records", ""}, "--records needs a value (FILE), not an empty one"},
      {{"--trace="}, "--trace needs a value (FILE), not an empty one"},
      {{"--volume=101"}, "--volume takes 0..100, not '101'"},
      {{"--volume= 5"}, "--volume takes 0..100"},
      {{"--scale=13"}, "--scale takes 0..12"},
      {{"--aspect=wide"}, "--aspect takes 4:3, square or stretch"},
      {{"--headless", "--ticks=-1"}, "--ticks takes a tick number"},
      {{"--headless", "--screenshot=5"}, "--screenshot takes TICK:FILE"},
      {{"--headless", "--screenshot=5:"}, "--screenshot takes TICK:FILE"},
      {{"--headless", "--scale=2"}, "--scale is for the window, not --headless"},
      {{"--headless", "--write-config"}, "--write-config is for the window"},
      {{"--wav=a.wav"}, "--wav goes with --headless"},
      {{"--headless", "--ticks=100", "--text=101"}, "--text 101 lies past --ticks 100"},
      {{"--headless", "--ticks=100", "--screenshot=200:a.png"}, "--screenshot 200:a.png lies past --ticks 100"},
      {{"--data-dir=/nonexistent/rebote"}, "--data-dir /nonexistent/rebote is not a folder"},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    const std::string problem = read_line(c.args, options);
    // Only the start of the problem is compared, so a case may leave out the tail of a long
    // message. A problem shorter than the expected text, the empty one included, still compares
    // unequal, because substr stops at the end of the string.
    EXPECT_EQ(problem.substr(0, c.message.size()), c.message) << c.args.back() << ": " << problem;
  }
}

// The bound is inclusive: with --ticks=100 a capture at tick 100 is taken, whereas
// RefusesWithAClearMessage has 101 refused.
TEST(CommandLine, CaptureAtTheLastTickAndLastValueWin) {
  SessionOptions options;
  ASSERT_EQ(read_line({"--headless", "--ticks=100", "--text=100", "--screenshot=100:a.png", "--trace=a", "--trace=b",
                       "--records=r", "--no-records"},
                      options),
            "");
  EXPECT_EQ(options.trace_path, "b");
  EXPECT_TRUE(options.no_records);
  EXPECT_EQ(options.records_path, "");
  // Applied to the same `options`, which still have no_records set from the first line. That makes
  // it a test that --records clears the switch again, just as --no-records cleared the path "r"
  // before.
  ASSERT_EQ(read_line({"--no-records", "--records=r"}, options), "");
  EXPECT_FALSE(options.no_records);
  EXPECT_EQ(options.records_path, "r");
}

TEST(Settings, TakesGoodLinesAndSkipsBadOnesByNumber) {
  SessionOptions options;
  std::vector<std::string> problems;
  read_settings(
      "# mine\r\n"
      "volume = 40\r\n"
      "  mute=yes\n"
      "vsync = no\n"
      "aspect = square   \n"
      "scale = 99\n"
      "colour = red\n"
      "fullscreen = maybe\n"
      "records =\n"
      "just words\n"
      "ticks = 5\n"
      "\n",
      "rebote.conf", options, problems);
  EXPECT_EQ(options.sound.volume_percent, 40);
  EXPECT_TRUE(options.sound.muted);
  EXPECT_FALSE(options.view.vsync);
  EXPECT_EQ(options.view.aspect, "square");
  // The refused 99 leaves the scale as it was before the file, not clamped to 12.
  EXPECT_EQ(options.view.scale, FITTING_WINDOW_SCALE);
  EXPECT_FALSE(options.view.fullscreen);
  // "ticks" is a real option of the command line but not a key of the settings file, so it gets
  // the same message as the made-up "colour". The blank last line is no problem and has no entry.
  const std::vector<std::string> expected{
      "rebote.conf:6: --scale takes 0..12, not '99'; line skipped",
      "rebote.conf:7: unknown key 'colour'; line skipped",
      "rebote.conf:8: 'fullscreen' takes yes or no, not 'maybe'; line skipped",
      "rebote.conf:9: 'records' needs a value; line skipped",
      "rebote.conf:10: not 'key = value'; line skipped",
      "rebote.conf:11: unknown key 'ticks'; line skipped",
  };
  // Comparing the whole list also proves the order and that the good lines reported nothing.
  EXPECT_EQ(problems, expected);
}

TEST(Settings, WrittenFileReadsBackToTheSameSettings) {
  SessionOptions chosen;
  // These two structs are filled by position, so a field moved or inserted in either of them
  // shifts the values here without a word when the types still fit.
  chosen.sound = {35, true, true};
  chosen.view = {5, true, "stretch", true, "nearest", false};
  // The path needs a value for the loop at the end of this test: left at its default, its key is
  // written only as a comment, "# records = ", and would not be found as a live line. The blank
  // inside the path shows that inner blanks survive the round trip.
  chosen.records_path = "/somewhere/my records";
  chosen.language = "en";
  chosen.board_url = "https://board.example/";
  const std::string text = settings_text(chosen);
  SessionOptions read;
  std::vector<std::string> problems;
  read_settings(text, "x", read, problems);
  // GoogleTest evaluates the streamed message only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Writing the settings again and comparing the texts covers each key the file holds, also those
  // without a check of their own below.
  EXPECT_EQ(settings_text(read), text);
  EXPECT_EQ(read.records_path, chosen.records_path);
  EXPECT_EQ(read.view.filter, "nearest");
  EXPECT_FALSE(read.view.vsync);
  // Each key comes with its comment; the defaults leave the records file as a comment.
  EXPECT_NE(settings_text(SessionOptions{}).find("\n# records = \n"), std::string::npos);
  // The search starts with a line end and goes straight to the key, so a line that is commented
  // out does not count. A new option with a settings key must therefore be written by
  // settings_text, and given a value in `chosen` if its default is left as a comment.
  for (const OptionEntry& entry : option_table()) {
    if (entry.setting.empty()) continue;
    EXPECT_NE(text.find("\n" + std::string(entry.setting) + " = "), std::string::npos) << entry.setting;
  }
}

// The browser page's arguments: its own options and those it passes on from its query, nothing else; its own are
// no options of the program's command line.
TEST(CommandLine, ThePageTakesItsOwnOptionsAndThoseItPassesOn) {
  // The page's counterpart of read_line: the same reading step, but apply_page_options takes the
  // place of both later steps.
  const auto page = [](const std::vector<std::string>& args, SessionOptions& options) {
    CommandLine line;
    std::string problem = parse_command_line(words(args), line);
    if (problem.empty()) problem = apply_page_options(line, options);
    return problem;
  };
  SessionOptions options;
  EXPECT_EQ(
      page({"--sample-rate", "44100", "--fast", "--ticks=70", "--script", "/s", "--volume", "30", "--mute"}, options),
      "");
  EXPECT_EQ(options.sample_rate_hz, 44100);
  EXPECT_TRUE(options.fast);
  EXPECT_EQ(options.stop_tick, std::optional<uint64_t>(70));
  EXPECT_EQ(options.script_path, "/s");
  EXPECT_EQ(options.sound.volume_percent, 30);
  EXPECT_TRUE(options.sound.muted);
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // --trace and --headless are known to the table and are still refused, with another message than
  // an unknown name gets. 7999 is one below the lowest sample rate taken.
  const std::vector<Case> cases = {
      {{"--trace", "t"}, "--trace is not an option of the browser page"},
      {{"--headless"}, "--headless is not an option of the browser page"},
      {{"--sample-rate", "7999"}, "--sample-rate takes 8000..192000, not '7999'"},
      {{"--ticks", "x"}, "--ticks takes a tick number, not 'x'"},
      {{"--bogus"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    SessionOptions fresh;
    EXPECT_EQ(page(c.args, fresh), c.problem);
  }
  // The other direction: on the program's own command line the page's options are refused with and
  // without --headless.
  SessionOptions native;
  EXPECT_EQ(read_line({"--fast"}, native), "--fast is for the browser page");
  EXPECT_EQ(read_line({"--headless", "--sample-rate=48000"}, native), "--sample-rate is for the browser page");
}

// The file gives volume 40 and mute, the command line volume 70, so the window run ends with 70
// and still muted: an option overrides its own key and leaves the rest of the file in force.
TEST(Settings, CommandLineOverridesTheFileAndHeadlessReadsNone) {
  ScratchFolder folder;
  const SavedDataFolders folders{folder.file("config"), folder.file("data"), {}};
  std::filesystem::create_directories(folders.config);
  std::ofstream(folders.config / "rebote.conf") << "volume = 40\nmute = yes\nbogus\n";
  std::ostringstream out;
  std::ostringstream err;
  SessionOptions window;
  // The result is empty when the run is to go on, and an exit status when the command is already
  // done. A bad line in the settings file is only reported on `err` and does not stop the start.
  ASSERT_EQ(read_command(words({"--volume=70"}), folders, window, out, err), std::nullopt);
  EXPECT_EQ(window.sound.volume_percent, 70);
  EXPECT_TRUE(window.sound.muted);
  EXPECT_NE(err.str().find("rebote.conf:3: not 'key = value'; line skipped"), std::string::npos) << err.str();
  SessionOptions headless;
  // Emptied so that the last check sees only what the headless command writes. The bad third line
  // is still in the file, so silence there shows that the file was not read.
  err.str("");
  ASSERT_EQ(read_command(words({"--headless"}), folders, headless, out, err), std::nullopt);
  EXPECT_EQ(headless.sound.volume_percent, DEFAULT_VOLUME_PERCENT);
  EXPECT_FALSE(headless.sound.muted);
  EXPECT_EQ(err.str(), "");
}

// Three layers, the later one winning: the settings file, the state kept from the last window, the
// command line. The file says yes to both switches and the state says no, so the window starts
// with neither. The volume is not part of the state, and the file's 40 stays.
TEST(Settings, TheLastChoicesComeOverTheFileAndUnderTheCommandLine) {
  ScratchFolder folder;
  const SavedDataFolders folders{folder.file("config"), folder.file("data"), folder.file("state")};
  std::filesystem::create_directories(folders.config);
  std::filesystem::create_directories(folders.state);
  std::ofstream(folders.config / "rebote.conf") << "fullscreen = yes\nmute = yes\nvolume = 40\n";
  std::ofstream(folders.state / "window") << window_state_text(false, false);
  std::ostringstream out;
  std::ostringstream err;
  SessionOptions window;
  ASSERT_EQ(read_command(words({}), folders, window, out, err), std::nullopt);
  EXPECT_FALSE(window.view.fullscreen);
  EXPECT_FALSE(window.sound.muted);
  EXPECT_EQ(window.sound.volume_percent, 40);
  EXPECT_EQ(window.window_state_path, folders.state / "window");
  // The state still says not muted, so only the option on the command line can have set this.
  SessionOptions asked;
  ASSERT_EQ(read_command(words({"--mute"}), folders, asked, out, err), std::nullopt);
  EXPECT_TRUE(asked.sound.muted);
  SessionOptions headless;
  ASSERT_EQ(read_command(words({"--headless"}), folders, headless, out, err), std::nullopt);
  EXPECT_TRUE(headless.window_state_path.empty());
  EXPECT_EQ(err.str(), "");
  // The state folder follows the rule of the other two: an absolute variable gets "/rebote" added,
  // an unset one falls back to a place under the home folder.
  EXPECT_EQ(saved_data_folders("/c", "/d", "/home/u", nullptr).state, "/home/u/.local/state/rebote");
  EXPECT_EQ(saved_data_folders("/c", "/d", "/home/u", "/s").state, "/s/rebote");
}

// None of the three levels of the config folder exists beforehand, so the write has to make them
// all.
TEST(Settings, WriteConfigWritesTheSettingsInForceAndMakesTheFolder) {
  ScratchFolder folder;
  const SavedDataFolders folders{folder.file("deep/config/rebote"), folder.file("data"), {}};
  std::ostringstream out;
  std::ostringstream err;
  SessionOptions options;
  // Status 0, not an empty result: the command ends after the write and no game is started. An
  // empty optional does not compare equal to 0, so going on to a run would fail here.
  EXPECT_EQ(read_command(words({"--scale=4", "--write-config", "--no-vsync"}), folders, options, out, err), 0);
  const std::string text = testing::read_text_file(folders.config / "rebote.conf");
  EXPECT_NE(text.find("\nscale = 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nvsync = no\n"), std::string::npos);
  EXPECT_NE(out.str().find(folders.config.string()), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.config), {}), 1);  // no temporary left
}

TEST(SavedData, XdgFoldersComeFromTheVariablesOrHome) {
  struct Case {
    const char* config;
    const char* data;
    const char* home;
    std::string want_config;
    std::string want_data;
  };
  // A null pointer is what getenv gives for an unset variable; a relative or empty value is
  // treated the same. Each folder is worked out on its own: in the last row the data folder comes
  // from its variable although the empty home leaves no place for the config folder.
  const Case cases[] = {
      {"/c", "/d", "/h", "/c/rebote", "/d/rebote"},
      {nullptr, nullptr, "/h", "/h/.config/rebote", "/h/.local/share/rebote"},
      {"relative", "", "/h", "/h/.config/rebote", "/h/.local/share/rebote"},  // only absolute paths count
      {nullptr, nullptr, nullptr, "", ""},
      {nullptr, "/d", "", "", "/d/rebote"},
  };
  for (const Case& c : cases) {
    const SavedDataFolders folders = saved_data_folders(c.config, c.data, c.home);
    EXPECT_EQ(folders.config.string(), c.want_config);
    EXPECT_EQ(folders.data.string(), c.want_data);
  }
}

// The text is taken whole or not at all. It must hold exactly the four names in their fixed order,
// with four different numbers in range; of those tried here, 1 and 128 are out of range. A missing
// line, a line too many, a number used twice or a comment each give no keys, so a caller never
// gets a half-filled set.
TEST(SavedData, KeysReadBackAndForeignFilesAreRefused) {
  const ControlKeyScans scans{30, 48, 57, 59};
  EXPECT_EQ(parse_keys(keys_text(scans)), scans);
  for (const char* text :
       {"", "IZQUIERDA 30\nDERECHA 48\nSALTO 57\n", "IZQUIERDA 1\nDERECHA 48\nSALTO 57\nPAUSA 59\n",
        "IZQUIERDA 30\nDERECHA 30\nSALTO 57\nPAUSA 59\n", "IZQUIERDA 30\nDERECHA 48\nSALTO 57\nPAUSA 128\n",
        "DERECHA 30\nIZQUIERDA 48\nSALTO 57\nPAUSA 59\n", "IZQUIERDA 30\nDERECHA 48\nSALTO 57\nPAUSA 59\nmore\n",
        "# a note of mine\n"}) {
    EXPECT_EQ(parse_keys(text), std::nullopt) << text;
  }
}

// The first write has to make both "a" and "a/b"; the second replaces the content and does not
// append to it.
TEST(SavedData, WholeWritesReplaceTheFileAndFailWithTheReason) {
  ScratchFolder folder;
  std::string error;
  const auto path = folder.file("a/b/keys");
  ASSERT_TRUE(write_file_whole(path, "one\n", error)) << error;
  ASSERT_TRUE(write_file_whole(path, "two\n", error)) << error;
  EXPECT_EQ(testing::read_text_file(path), "two\n");
  // One entry means the file alone: no temporary stays beside it after two writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("a/b")), {}), 1);
  struct stat info {};
  ASSERT_EQ(::stat(folder.file("a").c_str(), &info), 0);
  // Folders made on the way are for the user only. The mask strips the file type bits, which
  // st_mode holds as well.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::ofstream(folder.file("plain")) << "x";
  // "plain" is a regular file, so no folder of that name can be made for "keys", and the reason
  // must name the path that stood in the way.
  EXPECT_FALSE(write_file_whole(folder.file("plain/keys"), "x", error));
  EXPECT_NE(error.find("plain"), std::string::npos) << error;
  EXPECT_FALSE(read_small_file(folder.file("a"), error));  // a folder is not read as a file
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// The two saves of the user's files: the settings (--write-config) and the kept keys.
struct Saver {
  const char* what;
  // True when the file was saved; otherwise `error` holds the reason. On success `error` must stay
  // empty, which the test checks.
  std::function<bool(const SavedDataFolders& folders, std::string& error)> save;
  // Where this save puts its file, so that the test can place something there before the save and
  // look at it afterwards.
  std::filesystem::path (*file)(const SavedDataFolders& folders);
};

std::vector<Saver> savers() {
  return {
      {"the settings",
       [](const SavedDataFolders& folders, std::string& error) {
         std::ostringstream out;
         std::ostringstream err;
         SessionOptions options;
         // An empty result, which would mean a run is to follow, counts as not saved, just like a
         // status other than 0.
         const bool saved = read_command(words({"--write-config"}), folders, options, out, err) == 0;
         error = err.str();
         return saved;
       },
       [](const SavedDataFolders& folders) { return folders.config / SETTINGS_FILE_NAME; }},
      {"the keys",
       [](const SavedDataFolders& folders, std::string& error) {
         return write_file_whole(folders.data / KEYS_FILE_NAME, keys_text({30, 48, 57, 59}), error);
       },
       [](const SavedDataFolders& folders) { return folders.data / KEYS_FILE_NAME; }},
  };
}

// The names in a folder that a save may have left behind.
std::vector<std::string> leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Both marks are looked for: ".keys.rebote-tmp", for one, is found by "-tmp". If a save's
    // temporary gets a new name, it must keep one of the two, or the checks for leftovers would
    // pass without seeing it.
    if (entry.path().filename().string().find(".tmp") != std::string::npos ||
        entry.path().filename().string().find("-tmp") != std::string::npos) {
      found.push_back(entry.path().filename().string());
    }
  }
  return found;
}

// Every save is tried against every kind of thing that may already stand in its place. What is no
// regular file must be refused and left as it is; a regular file, reached directly or through a
// link, gets the new content and keeps its permissions.
TEST(SavedData, SavesFollowLinksKeepTheModeAndReplaceOnlyRegularFiles) {
  struct Case {
    const char* name;
    // Puts something in the place of `file`; false when it cannot.
    std::function<bool(const std::filesystem::path& file)> make;
    bool saved;
    // File type and permission bits together, as st_mode gives them, so one comparison shows both
    // that the kind did not change and that the mode was kept.
    mode_t mode_after;  // of the file written (the link's target), or the kind left in place
  };
  const auto regular = [](mode_t mode) {
    return [mode](const std::filesystem::path& file) {
      std::ofstream(file) << "# old\n";
      // Set after the file is made, because the umask takes bits away from the mode at creation
      // but not from chmod.
      return ::chmod(file.c_str(), mode) == 0;
    };
  };
  const auto link_to = [](const char* target, bool target_exists) {
    return [=](const std::filesystem::path& file) {
      // Made even when the target is missing: a save through the dangling link can then create the
      // file itself, without a folder to make first.
      std::filesystem::create_directories(file.parent_path() / "elsewhere");
      if (target_exists) std::ofstream(file.parent_path() / target) << "# old\n";
      // 0640 differs from the 0600 a new file gets, so the mode after the save tells whether the
      // target's own mode was kept.
      if (target_exists && ::chmod((file.parent_path() / target).c_str(), 0640) != 0) return false;
      // The target is relative and is resolved from the folder of the link, which is why the lines
      // above put the real file under file.parent_path().
      std::filesystem::create_symlink(target, file);
      return true;
    };
  };
  const Case cases[] = {
      {"no file yet", [](const std::filesystem::path&) { return true; }, true, S_IFREG | 0600},
      {"a file of mode 0640", regular(0640), true, S_IFREG | 0640},
      {"a file of mode 0604", regular(0604), true, S_IFREG | 0604},
      {"a symlink to a file", link_to("elsewhere/real", true), true, S_IFREG | 0640},
      {"a symlink to no file yet", link_to("elsewhere/new", false), true, S_IFREG | 0600},
      {"a FIFO", [](const std::filesystem::path& file) { return ::mkfifo(file.c_str(), 0600) == 0; }, false,
       S_IFIFO | 0600},
      {"a device node",
       [](const std::filesystem::path& file) { return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
       false, S_IFCHR | 0600},
      {"a folder", [](const std::filesystem::path& file) { return std::filesystem::create_directory(file); }, false,
       S_IFDIR | 0755},
  };
  for (const Saver& saver : savers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(saver.what) + " in the place of " + c.name);
      // A fresh folder for each pair, so nothing made or saved for one case can affect the next.
      ScratchFolder folder;
      const SavedDataFolders folders{folder.file("config/rebote"), folder.file("data/rebote"), {}};
      const std::filesystem::path file = saver.file(folders);
      std::filesystem::create_directories(file.parent_path());
      if (!c.make(file)) {
        // Only the device node may fail to be made, and that case is then passed over; any other
        // failure here is a failure of the test.
        EXPECT_EQ(c.mode_after & S_IFMT, S_IFCHR) << "cannot make " << c.name;  // a device node needs root
        continue;
      }
      // Noted before the save, because a save that replaced the link by a regular file would leave
      // nothing to tell that there had been one.
      const bool was_link = std::filesystem::is_symlink(file);
      std::string error;
      EXPECT_EQ(saver.save(folders, error), c.saved) << error;
      struct stat after {};
      // stat follows links, so for a link this is the mode of its target. For the link to no file
      // yet it also proves that the save created the target, since the call would fail otherwise.
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      // The permissions of the folder depend on the umask of the test run, so they are not
      // compared.
      if ((c.mode_after & S_IFMT) != S_IFDIR) {
        EXPECT_EQ(after.st_mode, c.mode_after) << std::oct << after.st_mode;
      }
      EXPECT_EQ(std::filesystem::is_symlink(file), was_link) << "a link stays a link";
      if (c.saved) {
        EXPECT_NE(testing::read_text_file(file), "# old\n");
        EXPECT_EQ(error, "");
      } else {
        // The message has to name the path in the way as well as the reason, so the user knows
        // which file to look at.
        EXPECT_NE(error.find(file.string() + ": "), std::string::npos) << error;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
      }
      EXPECT_EQ(leftovers(file.parent_path()), std::vector<std::string>{});
      if (was_link) {
        // A save through a link may put its temporary beside the target and not beside the link,
        // so both folders are searched.
        EXPECT_EQ(leftovers(file.parent_path() / "elsewhere"), std::vector<std::string>{});
      }
    }
  }
}

// A save interrupted earlier can leave its temporary behind. The next save of the same file must
// neither fail on it nor mix in its content, and must leave none behind. The name written here has
// to match the one write_file_whole uses for "keys", or the test no longer meets that situation.
TEST(SavedData, SaveReplacesWhatAnEarlierSaveCutShortLeft) {
  ScratchFolder folder;
  const auto path = folder.file("keys");
  std::ofstream(folder.file(".keys.rebote-tmp")) << "half";
  std::string error;
  ASSERT_TRUE(write_file_whole(path, "whole\n", error)) << error;
  EXPECT_EQ(testing::read_text_file(path), "whole\n");
  EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

// The same options give different plans: the window falls back to the data folder for records and
// keys, headless to nothing at all, so a scripted run cannot touch the player's scores unless a
// records file is named.
TEST(RunPlans, OnlyTheWindowKeepsScoresAndKeysInTheDataFolder) {
  const SavedDataFolders folders{"/cfg/rebote", "/data/rebote", {}};
  SessionOptions plain;
  const RunPlan window = window_plan(plain, "/opt/bin/rebote", folders);
  EXPECT_EQ(window.records_path, "/data/rebote/records");
  EXPECT_TRUE(window.make_records_folder);
  EXPECT_EQ(window.keys_path, "/data/rebote/keys");
  const RunPlan headless = headless_plan(plain, "/opt/bin/rebote");
  EXPECT_EQ(headless.records_path, "");
  EXPECT_EQ(headless.keys_path, "");
  SessionOptions chosen;
  chosen.records_path = "mine.txt";
  chosen.data_dir = "/my/data";
  chosen.default_keys = true;
  const RunPlan elsewhere = window_plan(chosen, "/opt/bin/rebote", folders);
  // A named file is passed on as given, still relative, and not joined to the data folder.
  EXPECT_EQ(elsewhere.records_path, "mine.txt");
  EXPECT_FALSE(elsewhere.make_records_folder);  // a folder the user names is not made
  EXPECT_TRUE(elsewhere.default_keys);
  ASSERT_FALSE(elsewhere.data_folders.empty());
  // The user's folder comes first in the list, ahead of the other places in it.
  EXPECT_EQ(elsewhere.data_folders.front(), "/my/data");
  EXPECT_EQ(headless_plan(chosen, "").records_path, "mine.txt");
  SessionOptions none;
  none.no_records = true;
  EXPECT_EQ(window_plan(none, "", folders).records_path, "");
  // With an empty data folder the path must be empty too, not "/records" at the root of the file
  // system.
  EXPECT_EQ(window_plan(plain, "", SavedDataFolders{}).records_path, "");  // no home: nothing kept
}

// Comparing names as text is not enough, and comparing the files on disk is not either, since an
// output often does not exist yet. The cases cover both sides: hard and symbolic links to one
// file, and different spellings of a file still to be made.
TEST(OutputCheck, FindsOneFileUnderTwoNames) {
  ScratchFolder folder;
  std::ofstream(folder.file("script.txt")) << "10 tap esc\n";
  std::ofstream(folder.file("out.json")) << "";
  std::filesystem::create_hard_link(folder.file("script.txt"), folder.file("hard.txt"));
  std::filesystem::create_symlink(folder.file("script.txt"), folder.file("soft.txt"));
  // Two names that cannot be looked up at all (each a link to itself) are not the same file.
  std::filesystem::create_symlink(folder.file("loop1"), folder.file("loop1"));
  // Looking up a link to itself fails, so neither loop leads to a file that could be compared. Two
  // failed lookups must not count as a match, but the same loop named twice still does.
  std::filesystem::create_symlink(folder.file("loop2"), folder.file("loop2"));
  // Links to a file not made yet: a relative one, and one to that.
  std::filesystem::create_symlink("new.json", folder.file("dangling"));
  // A chain of two: "to_dangling" leads to "dangling" and that to "new.json", which does not
  // exist. Both links must be followed by hand to see that a write through them would make the
  // same file as --trace.
  std::filesystem::create_symlink(folder.file("dangling"), folder.file("to_dangling"));
  // A scratch node of the null device, inside the folder: writes to it clobber nothing.
  const bool have_null = ::geteuid() == 0 && ::mknod(folder.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::string dir = folder.path().string();
  const std::vector<NamedFile> inputs{{"--script", dir + "/script.txt"}};
  struct Case {
    std::vector<NamedFile> outputs;
    std::string message;
  };
  // In "/./x/../new.wav" neither "x" nor the file exists, so the two names can only be matched by
  // tidying the path. Two outputs that share a file are refused even when no input is involved, as
  // with "out.json".
  const std::vector<Case> cases{
      {{{"--trace", dir + "/hard.txt"}}, "--trace '" + dir + "/hard.txt' would write over --script"},
      {{{"--trace", dir + "/soft.txt"}}, "would write over --script"},
      {{{"--wav", dir + "/new.wav"}, {"--trace", dir + "/./x/../new.wav"}}, "name the same file"},
      {{{"--wav", dir + "/out.json"}, {"--trace", dir + "/out.json"}}, "name the same file"},
      {{{"--wav", dir + "/a.wav"}, {"--trace", dir + "/b.json"}}, ""},
      {{{"--wav", dir + "/loop1"}, {"--trace", dir + "/loop2"}}, ""},
      {{{"--wav", dir + "/loop1"}, {"--trace", dir + "/loop1"}}, "name the same file"},
      {{{"--trace", dir + "/new.json"}, {"--wav", dir + "/dangling"}}, "name the same file"},
      {{{"--trace", dir + "/new.json"}, {"--wav", dir + "/to_dangling"}}, "name the same file"},
      {{{"--trace", dir + "/other.json"}, {"--wav", dir + "/dangling"}}, ""},
  };
  for (const Case& c : cases) {
    const std::string found = find_clobbering(c.outputs, inputs);
    // The empty message needs its own branch: searching for an empty string succeeds in any text,
    // so the other check would pass whatever was found.
    if (c.message.empty()) {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_NE(found.find(c.message), std::string::npos) << found;
    }
  }
  // Making the node needs root, so this part is left out for other users. Both outputs name the
  // same node and are still allowed.
  if (have_null) {
    EXPECT_EQ(find_clobbering({{"--wav", dir + "/null"}, {"--trace", dir + "/null"}}, inputs), "");
  }
}

TEST(HelpAndManual, ListEveryOptionSettingsKeyAndScriptKey) {
  const std::vector<std::string_view> keys = script_key_names();
  const std::string help = help_text(keys);
  const std::string manual = manual_options(keys);
  for (const OptionEntry& entry : option_table()) {
    if (entry.scope == OptionScope::Page) continue;  // the browser page's arguments, made from its query
    EXPECT_NE(help.find("--" + std::string(entry.name)), std::string::npos) << entry.name;
    std::string roff_name;
    // The manual escapes each dash for roff, where a plain one is a hyphen: "no-vsync" is looked
    // up as "\-\-no\-vsync".
    for (const char c : "--" + std::string(entry.name)) roff_name += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(roff_name), std::string::npos) << entry.name;
    if (!entry.setting.empty()) {
      EXPECT_NE(help.find(std::string(entry.setting)), std::string::npos) << entry.setting;
    }
  }
  for (const std::string_view key : keys) {
    // The list of names and the parser must agree: a name shown in the help that scripts do not
    // accept fails here.
    EXPECT_TRUE(script_key(key).has_value()) << key;
    // The blank in front keeps a short name from being found in the middle of another word.
    EXPECT_NE(help.find(" " + std::string(key)), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace rebote

namespace rebote {
namespace {

// An option's name as the manual writes it.
std::string roff_dashes(const std::string& name) {
  std::string out;
  for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The yes/no value of a switch in the options; a switch this table does not know fails the test, so that a new
// switch is examined here too.
bool switch_value(const SessionOptions& o, std::string_view name) {
  // Keyed by the name in the option table, and true when the switch as named is on. "no-vsync" is
  // therefore the opposite of the stored field, while "no-records" has a field of its own.
  const std::map<std::string_view, bool> values = {
      {"headless", o.headless},
      {"mute", o.sound.muted},
      {"speaker-filter", o.sound.speaker_filter},
      {"fullscreen", o.view.fullscreen},
      {"integer-scale", o.view.integer_scale},
      {"no-vsync", !o.view.vsync},
      {"no-records", o.no_records},
      {"default-keys", o.default_keys},
      {"daily", o.daily},
      {"write-config", o.write_config},
  };
  const auto found = values.find(name);
  if (found == values.end()) {
    // Marks the test as failed but does not end it, so the loop goes on to the other switches with
    // false as a stand-by value.
    ADD_FAILURE() << "switch_value does not know the switch --" << name;
    return false;
  }
  return found->second;
}

// Every switch set in the settings file (or earlier on the line) can be turned off on the command line, in
// each of its forms, and --help and the manual list the off forms.
TEST(CommandLine, EverySwitchHasItsOffForms) {
  const std::string help = help_text({});
  const std::string manual = manual_options({});
  for (const OptionEntry& entry : option_table()) {
    // Switches that only print something have no off form, and the page's options are not taken on
    // this command line at all.
    if (!entry.is_switch() || entry.scope == OptionScope::Info || entry.scope == OptionScope::Page) continue;
    const std::string on = "--" + std::string(entry.name);
    const bool inverted = entry.name.starts_with("no-");
    // The off form adds "no-" or takes it away: "mute" gives "--no-mute", and "no-vsync" loses its
    // first three characters and gives "--vsync".
    const std::string off = inverted ? "--" + std::string(entry.name.substr(3)) : "--no-" + std::string(entry.name);
    // A headless switch is refused without --headless, and a window switch may be refused with it,
    // so each is tried in the mode it belongs to.
    const std::string run = entry.scope == OptionScope::Headless ? "--headless" : "--no-headless";
    // Four ways to end up off: on and then "=no", "=yes" and then "=off", on and then the off
    // form, and the off form alone. They rely on the last value winning.
    for (const std::vector<std::string>& turned_off :
         {std::vector<std::string>{on, on + "=no"}, {on + "=yes", on + "=off"}, {on, off}, {off}}) {
      if (entry.name == "no-records" && turned_off.back() == off) continue;  // --records takes a file
      SCOPED_TRACE(on + " then " + turned_off.back());
      std::vector<std::string> args{run};
      args.insert(args.end(), turned_off.begin(), turned_off.end());
      SessionOptions options;
      // For the headless switch itself the line must begin with it on; otherwise the off form
      // alone would have nothing to turn off.
      if (entry.name == "headless") args.front() = "--headless";
      ASSERT_EQ(read_line(args, options), "");
      EXPECT_FALSE(switch_value(options, entry.name));
      // The assignment inside the call resets the options and passes them on, so nothing from the
      // first line remains. "=1" counts as yes here and comes after "=no", so the switch must end
      // up on.
      ASSERT_EQ(read_line({run, on + "=no", on + "=1"}, options = {}), "");
      if (entry.name != "headless") {
        EXPECT_TRUE(switch_value(options, entry.name));
      }
    }
    if (entry.name != "no-records") {
      // On and off form have to stand next to each other, as in "--mute, --no-mute", not just
      // somewhere in the text.
      EXPECT_NE(help.find(on + ", " + off), std::string::npos) << on;
      EXPECT_NE(manual.find(roff_dashes(on) + ", " + roff_dashes(off)), std::string::npos) << on;
    }
  }
  SessionOptions options;
  EXPECT_EQ(read_line({"--mute=maybe"}, options), "--mute takes yes or no, not 'maybe'");
  EXPECT_EQ(read_line({"--no-mute=yes"}, options), "--no-mute takes no value");
  // An option that is not a switch to be set has no off form, so the "no-" name is simply unknown.
  EXPECT_EQ(read_line({"--no-help"}, options), "unknown option '--no-help'");
}

TEST(Settings, ASwitchOfTheFileIsTurnedOffByTheCommandLine) {
  ScratchFolder folder;
  const SavedDataFolders folders{folder.file("config"), folder.file("data"), {}};
  std::filesystem::create_directories(folders.config);
  std::ofstream(folders.config / "rebote.conf")
      << "mute = yes\nfullscreen = yes\nspeaker-filter = yes\ninteger-scale = yes\nvsync = no\n";
  // The first list uses the off forms, the second "=no". "--no-vsync=no" is a double negative and
  // turns vsync on, the same as "--vsync" in the first list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--no-mute", "--no-fullscreen", "--no-speaker-filter", "--no-integer-scale",
                                 "--vsync"},
        {"--mute=no", "--fullscreen=no", "--speaker-filter=no", "--integer-scale=no", "--no-vsync=no"}}) {
    std::ostringstream out;
    std::ostringstream err;
    SessionOptions options;
    ASSERT_EQ(read_command(words(args), folders, options, out, err), std::nullopt) << err.str();
    // One check for all five: it fails if a single value from the file is still in force, and the
    // first argument tells which of the two lists was tried.
    EXPECT_FALSE(options.sound.muted || options.view.fullscreen || options.sound.speaker_filter ||
                 options.view.integer_scale || !options.view.vsync)
        << args.front();
  }
}

// Path values of the settings file: "~/" is the home folder, a relative path is refused with the line's
// number, and what the file cannot hold (a line end, blanks around it) is refused, not changed.
TEST(Settings, PathValuesAreAbsoluteOrFromHomeAndNothingIsChangedSilently) {
  struct Case {
    std::string line;
    std::string records;
    std::string problem;
  };
  const Case cases[] = {
      {"records = ~/scores/rec", "/home/ana/scores/rec", ""},
      {"records = /var/games/rec", "/var/games/rec", ""},
      {"records = scores/rec", "", "x:1: 'records' takes an absolute path or one starting with ~/, not 'scores/rec'"},
      {"records = ~ana/rec", "", "x:1: 'records' takes an absolute path or one starting with ~/, not '~ana/rec'"},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    std::vector<std::string> problems;
    // The last argument is the home folder that "~/" stands for. "~ana/rec" is refused like a
    // relative path: only "~/" is replaced, not the name of a user.
    read_settings(c.line + "\n", "x", options, problems, "/home/ana");
    EXPECT_EQ(options.records_path, c.records) << c.line;
    EXPECT_EQ(problems,
              c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem + "; line skipped"});
  }
  std::vector<std::string> problems;
  SessionOptions options;
  // Without a home folder "~/" has nothing to stand for, so the line is reported and not turned
  // into "/rec".
  read_settings("records = ~/rec\n", "x", options, problems, "");
  EXPECT_EQ(problems.size(), 1u);
  SessionOptions line_end;
  // Written to the settings file as it is, this value would become three lines, and the last two
  // would be read back as settings for volume and mute.
  EXPECT_EQ(read_line({"--records", "a\nvolume = 0\nmute = yes"}, line_end),
            "--records takes no line end in its value");
  // Reading drops blanks and carriage returns at the ends of a value, so these paths would come
  // back as different ones. The text is refused as a whole, with an empty result and the reason in
  // `problem`.
  for (const std::string& records : {std::string(" /a/rec"), std::string("/a/rec "), std::string("/a\r")}) {
    SessionOptions blanks;
    blanks.records_path = records;
    std::string problem;
    EXPECT_EQ(updated_settings(std::nullopt, blanks, problem), "");
    EXPECT_NE(problem.find("cannot keep"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace rebote
