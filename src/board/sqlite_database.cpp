// The embedded database: one SQLite file, one connection shared under a lock, other processes waited for.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include "board/sql_store.h"

namespace rebote::board {

namespace {

// Runs the board's SQL on a single SQLite connection. open_sqlite_database makes the folder and
// turns down read-only places, then builds a SqliteDatabase, whose with_connection holds a mutex
// for the whole of the work it is given, so threads take turns. Within that work the connection
// prepares, binds and steps statements, and turns SQLite's error codes into StoreError. The mutex
// does not reach other processes using the file; for their locks the busy timeout applies.
constexpr int BUSY_WAIT_MS = 10000;  // how long a statement waits for another process's write lock

class SqliteConnection : public SqlConnection {
 public:
  explicit SqliteConnection(const std::string& path) {
    const int opened = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
      // SQLite usually gives a handle even when opening fails, so its message is copied before the
      // handle is closed. The destructor does not run when a constructor throws, hence the close
      // by hand.
      const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
      sqlite3_close(db_);
      throw StoreError("cannot open the database " + path + ": " + message);
    }
    // SQLite may open a write-protected file for reading only and still report success, so a good
    // open does not prove the file can be written.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      sqlite3_close(db_);
      throw StoreError("the database " + path + " can only be read: the board must write it");
    }
    // Set before the script, since switching to WAL can itself meet another process's lock.
    sqlite3_busy_timeout(db_, BUSY_WAIT_MS);
    run_script("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
  }
  ~SqliteConnection() override { sqlite3_close(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  std::vector<SqlRow> query(std::string_view sql, const SqlParams& params) override {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
      fail("cannot prepare a statement");
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owned(statement, sqlite3_finalize);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      // SQLite treats $1 as a name, not a position: in "$2, $1" the name $2 gets index 1. Looking
      // each name up puts params[0] in $1 wherever it stands, and index 0 means the statement does
      // not use that name.
      const int index = sqlite3_bind_parameter_index(statement, name.c_str());
      if (index == 0) continue;
      const auto& param = params[i];
      const int bound = param.integer ? sqlite3_bind_int64(statement, index, std::stoll(param.text))
                                      : sqlite3_bind_text(statement, index, param.text.data(),
                                                          static_cast<int>(param.text.size()), SQLITE_TRANSIENT);
      if (bound != SQLITE_OK) fail("cannot bind a value");
    }
    std::vector<SqlRow> rows;
    for (;;) {
      const int step = sqlite3_step(statement);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) fail("a statement failed");
      SqlRow row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        // The text is asked for before the byte count, because reading a number as text converts
        // it and the count must be that of the converted text. A null pointer here stands for SQL
        // NULL.
        const auto* value = sqlite3_column_text(statement, column);
        if (value)
          row.emplace_back(std::string(reinterpret_cast<const char*>(value),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        else
          row.emplace_back(std::nullopt);
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void run_script(std::string_view sql) override {
    const std::string script(sql);
    if (sqlite3_exec(db_, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("a statement failed");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw StoreError(what + ": " + sqlite3_errmsg(db_)); }

  sqlite3* db_ = nullptr;
};

class SqliteDatabase : public SqlDatabase {
 public:
  explicit SqliteDatabase(const std::string& path) : connection_(path) {}
  SqlDialect dialect() const override { return SqlDialect::sqlite; }
  // The mutex is not recursive, so work must not call with_connection again on the same database.
  // If work throws, the lock is released as the exception passes.
  void with_connection(const std::function<void(SqlConnection&)>& work) override {
    const std::lock_guard lock(mutex_);
    work(connection_);
  }

 private:
  std::mutex mutex_;
  SqliteConnection connection_;
};

}  // namespace

// A file or folder whose mode lets no one write it is not written, even by a user the system would let.
bool marked_read_only(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A path that does not exist yet counts as writable, which lets a new database be created.
  if (error || !std::filesystem::exists(status)) return false;
  using std::filesystem::perms;
  // Mode 0444 shares no bit with the three write bits and is marked; 0644 keeps the owner's and is
  // not.
  return (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

std::unique_ptr<SqlDatabase> open_sqlite_database(const std::string& path) {
  const auto folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) throw StoreError("cannot make the folder " + folder.string() + ": " + error.message());
  // Its journal files are made beside it: the folder must be writable too.
  if (marked_read_only(path)) throw StoreError("the database " + path + " is read-only: the board must write it");
  if (marked_read_only(folder.empty() ? "." : folder))
    throw StoreError("the database's folder " + (folder.empty() ? std::string(".") : folder.string()) +
                     " is read-only: the board writes its database and journal there");
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace rebote::board
