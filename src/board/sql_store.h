// The table's store over any SQL database: the one schema, its migrations and the parameterised statements,
// run through a small connection interface that SQLite and PostgreSQL each implement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/store.h"

namespace rebote::board {

using SqlValue = std::optional<std::string>;  // nullopt is SQL NULL; every value travels as text
using SqlRow = std::vector<SqlValue>;

// A statement's parameter: text, or a whole number (which SQLite must bind as one to compare as one).
struct SqlParam {
  SqlParam(std::string value) : text(std::move(value)) {}
  SqlParam(const char* value) : text(value) {}
  SqlParam(int64_t value) : text(std::to_string(value)), integer(true) {}
  SqlParam(int value) : SqlParam(static_cast<int64_t>(value)) {}
  SqlParam(bool value) : SqlParam(static_cast<int64_t>(value ? 1 : 0)) {}
  std::string text;
  bool integer = false;
};
using SqlParams = std::vector<SqlParam>;

enum class SqlDialect { sqlite, postgresql };

// One open connection. Statements take $1, $2, ... parameters, bound as values, never spliced into the text.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  virtual std::vector<SqlRow> query(std::string_view sql, const SqlParams& params = {}) = 0;
  // Several statements without parameters, as one script.
  virtual void run_script(std::string_view sql) = 0;
};

// Lends one connection at a time to each caller; thread-safe.
class SqlDatabase {
 public:
  virtual ~SqlDatabase() = default;
  virtual SqlDialect dialect() const = 0;
  virtual void with_connection(const std::function<void(SqlConnection&)>& work) = 0;
};

// The schema's migrations, in order, in the dialect given; migration N brings the schema to version N.
std::vector<std::string> schema_migrations(SqlDialect dialect);
inline constexpr int SCHEMA_VERSION = 4;

class SqlStore : public Store {
 public:
  // Brings the schema up to date (several processes may start at once). Throws StoreError.
  explicit SqlStore(std::unique_ptr<SqlDatabase> database);

  AddResult add(const GameRow& game, const std::string& replay) override;
  std::vector<GameRow> top(bool assisted, int limit) override;
  std::optional<int64_t> rank(int64_t id) override;
  std::optional<std::string> replay(int64_t id) override;
  bool remove(int64_t id) override;
  int64_t count() override;
  std::optional<uint32_t> day_state(const std::string& day, uint32_t random_state, int64_t drawn_ms) override;
  std::optional<std::string> day_of_state(uint32_t random_state) override;
  std::vector<GameRow> top_of_day(const std::string& day, bool assisted, bool late, int limit) override;
  std::optional<int64_t> rank_in_day(int64_t id) override;
  std::vector<DayRow> days(const std::string& last_day, int limit) override;
  long renew_fingerprints(
      const std::function<std::optional<std::string>(const std::string& replay)>& fingerprint_of) override;
  void add_token(const std::string& token, int64_t issued_ms, int64_t forget_before_ms) override;
  std::optional<int64_t> token_issued(const std::string& token) override;
  std::optional<int64_t> take_token(const std::string& token) override;

 private:
  void migrate();
  bool schema_is_current();
  void in_transaction(const std::function<void(SqlConnection&)>& work);
  void check_writable();
  std::vector<SqlRow> query(std::string_view sql, const SqlParams& params = {});

  std::unique_ptr<SqlDatabase> database_;
};

std::unique_ptr<SqlDatabase> open_sqlite_database(const std::string& path);
std::unique_ptr<SqlDatabase> open_postgres_database(const std::string& url);

}  // namespace rebote::board
