// Whatever is given as the records file, a run writes only a table it read (or a new one) and keeps all else as it was.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "adapters/record_file.h"
#include "headless_run.h"

namespace rebote {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Serves as both the user and the group number of the run that is not root. When the run itself is
// root, it is the foreign owner that prepare gives to the table of another user.
constexpr uid_t NOBODY = 65534;
// The stale leftover in file_cases is named with this suffix, and expect_written drops names
// ending in it from what it expects. A save that leaves such a file behind therefore fails the
// comparison.
constexpr std::string_view TEMPORARY_SUFFIX = ".rebote-tmp";
constexpr std::string_view MEMORY_ONLY = "this run's scores are kept in memory only";

// What a test can see of one entry of a folder.
struct Facts {
  // Holds the file type bits as well as the permissions, so a regular file replaced by a link or a
  // node shows up as a difference.
  mode_t mode = 0;
  // Tells a file left alone from one replaced by a new file with the same bytes, which bytes and
  // mode alone would not show.
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;
  // The device number a node stands for (st_rdev), not the file system the entry lies on.
  dev_t device = 0;
  std::string link;
  std::string bytes;
  bool operator==(const Facts&) const = default;
};

// GoogleTest finds this by its name and argument type when a comparison of snapshots fails. It
// prints the size of the contents, not the contents.
void PrintTo(const Facts& facts, std::ostream* out) {
  *out << "mode " << std::oct << facts.mode << std::dec << " inode " << facts.inode << " owner " << facts.owner << ":"
       << facts.group << " links " << facts.links << " device " << facts.device << " link '" << facts.link << "' "
       << facts.bytes.size() << " bytes";
}

// Uses lstat, so a symlink is described itself and not what it points to. A path that cannot be
// examined gives all-default facts, with mode 0.
Facts facts_of(const fs::path& path) {
  struct stat s {};
  Facts facts;
  if (::lstat(path.c_str(), &s) != 0) return facts;
  facts = {s.st_mode, s.st_ino, s.st_uid, s.st_gid, s.st_nlink, s.st_rdev, {}, {}};
  if (S_ISLNK(s.st_mode)) facts.link = fs::read_symlink(path).string();
  // Only regular files are opened: opening a FIFO for reading would wait for a writer, and
  // /dev/zero has no end. A file without the owner's read bit keeps empty bytes here, even for
  // root, so its other facts must show a change.
  if (S_ISREG(s.st_mode) && (s.st_mode & S_IRUSR) != 0) facts.bytes = testing::read_text_file(path);
  return facts;
}

using Snapshot = std::map<std::string, Facts>;

// Keys are paths relative to the folder, such as "elsewhere/table". The folder itself is not an
// entry, and links to folders are listed but not entered.
Snapshot snapshot(const fs::path& folder) {
  Snapshot all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    all[entry.path().lexically_relative(folder).string()] = facts_of(entry.path());
  }
  return all;
}

// The mode is set after the text is written and the stream closed. This way a 0444 or 0000 file
// can still be filled, and the umask does not alter the mode asked for.
void write_file(const fs::path& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// expect_written looks for these same two entries after a save, so a change here must be made
// there too.
std::string old_table(LineEnd line_end = LineEnd::Lf) {
  RecordTable table;
  table.insert(3000, "VIEJO");
  table.insert(200, "ANTES");
  return format_records(table, line_end);
}

enum class Outcome { Written, Kept };
using Maker = std::function<bool(const fs::path&)>;

// One kind of file given as `--records`. `make` builds it in the case's folder
// (false: the machine cannot make it); `target` is the file a save writes.
struct FileCase {
  std::string what;
  Maker make;
  Outcome as_root = Outcome::Written;
  Outcome as_user = Outcome::Written;
  std::string said;  // in the one report of a kept file
  // The path handed to the run. It differs from the target when it is a symlink: given "records",
  // a save is expected to land in "elsewhere/table".
  std::string records = "records";
  std::string target = "records";
  bool foreign_owner = false;  // the records file belongs to another user than the run's
};

FileCase a_case(std::string what, Maker make) {
  FileCase c;
  c.what = std::move(what);
  c.make = std::move(make);
  return c;
}

FileCase written(std::string what, Maker make, std::string target = "records") {
  FileCase c = a_case(std::move(what), std::move(make));
  c.target = std::move(target);
  return c;
}

FileCase kept(std::string what, Maker make, std::string said) {
  FileCase c = a_case(std::move(what), std::move(make));
  // The outcome is the same for root, although root can open a 0444 or 0000 file regardless of its
  // mode. Those two cases need a decision based on the mode, not on a failed open.
  c.as_root = c.as_user = Outcome::Kept;
  c.said = std::move(said);
  return c;
}

// Written as root, who may; kept when the run's user may not.
FileCase kept_from_user(std::string what, Maker make, std::string said, std::string records) {
  FileCase c = kept(std::move(what), std::move(make), std::move(said));
  c.as_root = Outcome::Written;
  // Assigns from right to left: target takes the moved string and records is copied from target,
  // so both hold the same path.
  c.records = c.target = std::move(records);
  return c;
}

// The name, text and mode are captured by copy because the maker runs later, in prepare, when the
// arguments are gone.
Maker text_at(std::string name, std::string text, mode_t mode = 0644) {
  return [=](const fs::path& dir) {
    write_file(dir / name, text, mode);
    return true;
  };
}

Maker link_to(std::string target, Maker make_target) {
  return [=](const fs::path& dir) {
    // The link is made before its target, which a symlink allows. A relative target is resolved
    // from the link's own folder, so it stays inside the case's folder.
    fs::create_symlink(target, dir / "records");
    return make_target(dir);
  };
}

Maker node_at(std::string name, mode_t kind, dev_t device = 0) {
  // Making a device node needs privileges. Where mknod fails this returns false, and check_cases
  // passes over the case.
  return [=](const fs::path& dir) { return ::mknod((dir / name).c_str(), kind | 0644, device) == 0; };
}

// Builds only descriptions; no file is touched until prepare calls each maker. The position in the
// list names the case's folder, so prepare and check_cases must be given the same list.
std::vector<FileCase> file_cases() {
  const std::string table = old_table();
  const Maker nothing = [](const fs::path&) { return true; };
  const std::string not_a_table = "is not a high-score file";
  std::vector<FileCase> cases{
      written("no file yet", nothing),
      written("a table", text_at("records", table)),
      written("a table with CRLF line ends", text_at("records", old_table(LineEnd::CrLf))),
      written("an empty file", text_at("records", "")),
      written("a table of mode 0640", text_at("records", table, 0640)),
      written("a stale temporary file beside a table",
              [=](const fs::path& dir) {
                // Leaves ".records.rebote-tmp" with the first 20 bytes of a table, as an
                // interrupted save might. The save must still succeed and the leftover must be
                // gone afterwards.
                write_file(dir / (".records" + std::string(TEMPORARY_SUFFIX)), table.substr(0, 20));
                return text_at("records", table)(dir);
              }),
      written("a symlink to a table in another folder", link_to("elsewhere/table", text_at("elsewhere/table", table)),
              "elsewhere/table"),
      written("a symlink to a file not made yet",
              link_to("elsewhere/new", [](const fs::path& dir) { return fs::create_directory(dir / "elsewhere"); }),
              "elsewhere/new"),
      kept("a README copy", text_at("records", "Rebote\n======\nA bouncing-ball game.\n"), not_a_table),
      kept("a table cut short in a line", text_at("records", table.substr(0, table.size() - 3)), not_a_table),
      kept("a table cut short at a line end", text_at("records", table.substr(0, table.find('\n', 20) + 1)),
           not_a_table),
      kept("a table with mixed line ends", text_at("records", "rebote-records 1\r\n" + table.substr(17)), not_a_table),
      kept("a file too large for a table", text_at("records", table + std::string(5000, '#')), not_a_table),
      kept("a read-only table (0444)", text_at("records", table, 0444), "is read-only"),
      kept("an unreadable table (0000)", text_at("records", table, 0000), ""),
      kept("a symlink to a README", link_to("README", text_at("README", "Read me\n")), not_a_table),
      kept("a symlink loop",
           link_to("loop",
                   [](const fs::path& dir) {
                     // Closes the loop: "records" points to "loop" and "loop" back to "records",
                     // so resolving either name fails.
                     fs::create_symlink("records", dir / "loop");
                     return true;
                   }),
           "cannot read"),
      kept(
          "a hard link to a table",
          [=](const fs::path& dir) {
            // Both names share one inode, so each has a link count of 2.
            write_file(dir / "records", table);
            fs::create_hard_link(dir / "records", dir / "second-name");
            return true;
          },
          "has other hard links"),
      kept("a FIFO", node_at("records", S_IFIFO), "is not a regular file"),
      kept(
          "a folder", [](const fs::path& dir) { return fs::create_directory(dir / "records"); },
          "is not a regular file"),
      kept("a device node like /dev/null", node_at("records", S_IFCHR, makedev(1, 3)), "is not a regular file"),
      kept("a symlink to a device node like /dev/zero", link_to("zero", node_at("zero", S_IFCHR, makedev(1, 5))),
           "is not a regular file"),
      kept_from_user(
          "a table in a folder the run cannot write",
          [=](const fs::path& dir) {
            // The table must be written before the folder loses its write permission, or a maker
            // who is not root could not create it.
            write_file(dir / "locked/records", table);
            return ::chmod((dir / "locked").c_str(), 0555) == 0;
          },
          "is in a folder this run cannot write", "locked/records"),
      kept_from_user("a table of another user, writable by all", text_at("records", table, 0666),
                     "belongs to another user", "records"),
  };
  // Relies on the table of another user being the last entry of the list above. A case added after
  // it there would get the flag instead, so new cases belong before it or below this line.
  cases.back().foreign_owner = true;
  FileCase missing_folder = written("a missing folder", nothing, "new/sub/records");
  // written sets only the target, so the path given to the run is copied from it; neither "new"
  // nor "new/sub" exists beforehand.
  missing_folder.records = missing_folder.target;
  cases.push_back(missing_folder);
  return cases;
}

// The umask can only be read by setting it, so it is cleared for a moment and put back. With a
// umask of 022 the result is a regular file of mode 0644.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return S_IFREG | (0666 & ~mask);
}

bool holds(const RecordTable& table, int16_t score, const std::string& name) {
  // Table entries are numbered from 1, so index 0 is not looked at.
  for (int i = 1; i <= RECORD_ENTRIES; ++i) {
    if (table.RECORD_SCORE[static_cast<size_t>(i)] == score && table.RECORD_NAME[static_cast<size_t>(i)] == name) {
      return true;
    }
  }
  return false;
}

size_t count_of(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// How the cases are run: what saves records in a file (and returns what it
// reported), the records it makes, and whether it runs as root.
struct Saving {
  // Called once per case. The returned text must be empty for a written file and hold one
  // memory-only report for a kept one.
  std::function<std::string(const fs::path& records)> run;
  std::vector<RecordEntry> records;
  // Chooses which of a case's two expected outcomes applies, so it must match the user that run
  // really works as.
  bool as_root = true;
};

// A run of the records file itself that makes two records, saving each as it is put in the table.
Saving in_this_process() {
  const auto run = [](const fs::path& records) {
    std::ostringstream reports;
    RecordFile file(records, reports);
    RecordTable table;
    file.load(table);
    table.insert(4321, "NUEVO");
    file.save(table);
    // The second record makes a second save in the same run. For a kept file expect_kept still
    // wants exactly one report, so a refusal must not be reported again on each save.
    table.insert(4000, "OTRO");
    file.save(table);
    return reports.str();
  };
  // The user is read when this function is called, so a child process must call it after giving up
  // root.
  return {run, {{4321, "NUEVO"}, {4000, "OTRO"}}, ::geteuid() == 0};
}

// A headless run of the game, as `user`, that wins and enters a name; its files stay in `scratch`. Another user
// runs a copy of the game in `scratch` (which is theirs), since the build may lie where only its owner can read.
Saving through_the_game(const fs::path& scratch, uid_t user) {
  const fs::path executable = user == ::geteuid() ? fs::path(REBOTE_EXE) : testing::game_for_another_user(scratch);
  // Each script line starts with a tick. The last is 340, within the 400 ticks of the run, so the
  // name is entered before the run ends.
  std::ofstream(scratch / "won.txt") << "130 tap 1\n150 down ctrl\n150 down kpminus\n290 up ctrl\n290 up kpminus\n"
                                        "300 tap space\n320 type ANA\n330 tap enter\n340 tap space\n";
  const auto run = [=](const fs::path& records) {
    // Only the game is started as the other user. The test process keeps its own rights and can go
    // on inspecting the case's folder.
    const std::string as_user =
        user == 0 ? ""
                  : "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) + " --clear-groups ";
    const std::string command = as_user +
                                testing::rebote_command_of(executable, "--headless --ticks 400 --records '" +
                                                                           records.string() + "' --script won.txt") +
                                " >/dev/null 2>stderr.txt";
    // A refused records file is no reason for the game to fail, so exit status 0 is expected for
    // kept cases too. The redirection starts stderr.txt anew on each run, so the text read below
    // belongs to this case alone.
    EXPECT_EQ(testing::run_in(scratch, command), 0);
    return testing::read_text_file(scratch / "stderr.txt");
  };
  return {run, {{5500, "ANA"}}, user == 0};
}

// Checks the target by its contents, owner and mode, then removes it from both snapshots and
// compares the rest exactly. The target's inode is not compared, so a save may replace the file
// instead of writing into it.
void expect_written(const FileCase& c, const Saving& saving, const Snapshot& before, const Snapshot& after,
                    const std::string& reports) {
  EXPECT_EQ(reports, "");
  const auto old = before.find(c.target);
  // Throws if the save left no file at the target, which ends the test instead of failing just
  // this case.
  const Facts& now = after.at(c.target);
  RecordText read;
  std::string problem;
  ASSERT_TRUE(parse_records(now.bytes, read, problem)) << problem;
  for (const RecordEntry& record : saving.records) EXPECT_TRUE(holds(read.table, record.score, record.name));
  RecordText was;
  // Old entries are demanded only if the old bytes were a valid table. The line end is compared as
  // well, so a CRLF table must come back with CRLF.
  if (old != before.end() && parse_records(old->second.bytes, was, problem)) {
    EXPECT_TRUE(holds(read.table, 3000, "VIEJO") && holds(read.table, 200, "ANTES")) << "the old entries stay";
    EXPECT_EQ(read.line_end, was.line_end);
  }
  if (old != before.end()) {
    // For example, a table of mode 0640 must not widen to 0644 when it is saved.
    EXPECT_EQ(now.mode, old->second.mode);
    EXPECT_EQ(now.owner, old->second.owner);
    EXPECT_EQ(now.group, old->second.group);
  } else {
    EXPECT_EQ(now.mode, new_file_mode());
  }
  Snapshot expected = before;
  // A stale temporary file is taken out of the expectation only. If it is still in the folder
  // after the save, the comparison at the end fails.
  std::erase_if(expected, [](const auto& entry) { return entry.first.ends_with(TEMPORARY_SUFFIX); });
  expected.erase(c.target);
  Snapshot rest = after;
  rest.erase(c.target);
  // Climbs from the target to the case's folder: "new/sub/records" gives "new/sub", then "new",
  // then an empty path that ends the loop. Folders that were there before stay in the comparison.
  for (fs::path folder = fs::path(c.target).parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (!before.contains(folder.string())) {
      // A folder absent from the snapshot is created here with mode 0, which fails the check.
      EXPECT_EQ(rest[folder.string()].mode & 07777, 0700u) << "a folder made for the file is the user's own";
      rest.erase(folder.string());
    }
  }
  EXPECT_EQ(rest, expected) << "nothing else is changed, made or left behind";
}

// The snapshots include inodes, so even a rewrite with identical bytes through a new file counts
// as a change.
void expect_kept(const FileCase& c, const Snapshot& before, const Snapshot& after, const std::string& reports) {
  EXPECT_EQ(after, before) << "every file stays as it was, byte for byte";
  EXPECT_EQ(count_of(reports, MEMORY_ONLY), 1u) << reports;
  EXPECT_NE(reports.find(c.said), std::string::npos) << reports;
}

// The cases are made first (as root where the machine allows: device nodes,
// files of another user), then given to `user`, then checked as that user.
void prepare(const std::vector<FileCase>& cases, const fs::path& root, uid_t user, std::vector<bool>& made) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path dir = root / std::to_string(i);
    fs::create_directory(dir);
    // Giving a file to another user takes root, so otherwise the foreign-owner case is not made at
    // all. One flag is added per case, made or not, to keep the flags in step with the list.
    made.push_back((!cases[i].foreign_owner || ::getuid() == 0) && cases[i].make(dir));
    if (!made.back()) continue;
    const uid_t other = user == 0 ? NOBODY : 0;
    if (::getuid() == 0) {
      // The case's folder changes hands too, since creating or renaming files needs write
      // permission on the folder. lchown changes a symlink itself and does not follow it.
      EXPECT_EQ(::lchown(dir.c_str(), user, user), 0);
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        EXPECT_EQ(::lchown(entry.path().c_str(), user, user), 0);
      }
      if (cases[i].foreign_owner) {
        // Must come after the loop, which has just given every entry to the run's user.
        EXPECT_EQ(::lchown((dir / cases[i].records).c_str(), other, other), 0);
      }
    }
  }
}

void check_cases(const std::vector<FileCase>& cases, const fs::path& root, const std::vector<bool>& made,
                 const Saving& saving) {
  const bool as_root = saving.as_root;
  for (size_t i = 0; i < cases.size(); ++i) {
    const FileCase& c = cases[i];
    if (!made[i]) continue;
    SCOPED_TRACE(c.what + (as_root ? " (as root)" : " (as another user)"));
    const fs::path dir = root / std::to_string(i);
    // Taken after prepare has set the owners and directly around the run, so the only differences
    // are those the run made.
    const Snapshot before = snapshot(dir);
    const std::string reports = saving.run(dir / c.records);
    const Snapshot after = snapshot(dir);
    if ((as_root ? c.as_root : c.as_user) == Outcome::Written) {
      expect_written(c, saving, before, after, reports);
    } else {
      expect_kept(c, before, after, reports);
    }
  }
}

TEST(RecordFileCases, EveryKindOfFileAsThisRunsUser) {
  ScratchFolder folder;
  const std::vector<FileCase> cases = file_cases();
  std::vector<bool> made;
  prepare(cases, folder.path(), ::geteuid(), made);
  check_cases(cases, folder.path(), made, in_this_process());
}

TEST(RecordFileCases, EveryKindOfFileAsAUserWhoIsNotRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "the suite already runs as a user who is not root";
  ScratchFolder folder;
  // The user who is not root must be able to enter the scratch folder to reach the cases in it.
  ASSERT_EQ(::chown(folder.path().c_str(), NOBODY, NOBODY), 0);
  const std::vector<FileCase> cases = file_cases();
  std::vector<bool> made;
  prepare(cases, folder.path(), NOBODY, made);
  // Text still in the buffer would be copied by fork and printed by both processes.
  std::fflush(stdout);
  // Root cannot be regained once setuid has dropped it, so the cases run in a child and the test
  // process stays root.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: after setuid the process may no longer change its groups, so the
    // supplementary groups and the group number go first.
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
    int status = 3;
    try {
      if (dropped) check_cases(cases, folder.path(), made, in_this_process());
      // Failures recorded in the child do not reach the parent's GoogleTest, so they are passed on
      // as the exit status.
      status = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (const std::exception& error) {
      std::printf("%s\n", error.what());
      status = 4;
    }
    // _exit does not flush stdio, so the failure messages would be lost without this. It also
    // skips destructors, which leaves the scratch folder to the parent.
    std::fflush(stdout);
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cases failed as user " << NOBODY << " (see above)";
}

// The same cases through the game's executable, as this user and as a user who is not root.
TEST(RecordFileCases, TheGameWritesOnlyTablesAsEitherUser) {
  std::vector<uid_t> users{::geteuid()};
  if (::geteuid() == 0) users.push_back(NOBODY);
  for (const uid_t user : users) {
    // A new folder for each user, so the second round does not start from files the first has
    // already changed.
    ScratchFolder folder;
    ASSERT_EQ(::chown(folder.path().c_str(), user, user), 0);
    const std::vector<FileCase> cases = file_cases();
    std::vector<bool> made;
    prepare(cases, folder.path(), user, made);
    // The game's script and stderr.txt lie beside the numbered case folders, not in them, so they
    // do not appear in any snapshot.
    check_cases(cases, folder.path(), made, through_the_game(folder.path(), user));
  }
}

}  // namespace
}  // namespace rebote
