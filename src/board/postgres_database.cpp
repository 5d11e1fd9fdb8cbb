// PostgreSQL through libpq: a small pool of connections, each lent to one caller at a time.
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

#include "board/sql_store.h"

namespace rebote::board {

namespace {

constexpr std::size_t POOL_SIZE = 8;
constexpr const char* CONNECT_TIMEOUT_SECONDS = "5";  // unless the URL says otherwise

// Connects with a bounded wait; the URL's own settings win.
PGconn* connect(const std::string& url) {
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {CONNECT_TIMEOUT_SECONDS, url.c_str(), nullptr};
  return PQconnectdbParams(keys, values, 1);
}

class PostgresConnection : public SqlConnection {
 public:
  explicit PostgresConnection(const std::string& url) : conn_(connect(url)) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw StoreUnavailable("cannot reach the database: " + message);
    }
    run_script("SET client_min_messages = warning");
  }
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // The server dropped it (a restart, say): libpq tells only once a statement has failed.
  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  // A connection the server dropped is opened again; StoreUnavailable when the server cannot be reached.
  void reopen_when_broken() {
    if (!broken()) return;
    PQreset(conn_);
    if (broken()) throw StoreUnavailable(std::string("cannot reach the database: ") + PQerrorMessage(conn_));
    run_script("SET client_min_messages = warning");
  }

  std::vector<SqlRow> query(std::string_view sql, const SqlParams& params) override {
    std::vector<const char*> values;
    for (const auto& param : params) values.push_back(param.text.c_str());
    const std::string statement(sql);
    Result result(PQexecParams(conn_, statement.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0),
                  PQclear);
    check(result.get());
    std::vector<SqlRow> rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
      SqlRow row;
      for (int c = 0; c < PQnfields(result.get()); ++c)
        row.emplace_back(PQgetisnull(result.get(), r, c) ? SqlValue() : SqlValue(PQgetvalue(result.get(), r, c)));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void run_script(std::string_view sql) override {
    const std::string script(sql);
    Result result(PQexec(conn_, script.c_str()), PQclear);
    check(result.get());
  }

 private:
  using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

  void check(const PGresult* result) const {
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError(std::string("a statement failed: ") + PQerrorMessage(conn_));
  }

  PGconn* conn_;
};

class PostgresDatabase : public SqlDatabase {
 public:
  explicit PostgresDatabase(const std::string& url) : url_(url) {
    idle_.push_back(std::make_unique<PostgresConnection>(url_));  // fails at once when unreachable
  }
  SqlDialect dialect() const override { return SqlDialect::postgresql; }

  // Work that fails because its connection was dropped under it is done once more on the connection opened
  // afresh; a server that cannot be reached then is StoreUnavailable.
  void with_connection(const std::function<void(SqlConnection&)>& work) override {
    auto connection = borrow();
    try {
      try {
        work(*connection);
      } catch (const StoreError&) {
        if (!connection->broken()) throw;
        connection->reopen_when_broken();
        work(*connection);
      }
    } catch (const StoreError& error) {
      const bool lost = connection->broken();
      give_back(std::move(connection));
      if (lost) throw StoreUnavailable(error.what());
      throw;
    } catch (...) {
      give_back(std::move(connection));
      throw;
    }
    give_back(std::move(connection));
  }

 private:
  std::unique_ptr<PostgresConnection> borrow() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !idle_.empty() || opened_ < POOL_SIZE; });
    if (idle_.empty()) {
      ++opened_;
      lock.unlock();
      try {
        return std::make_unique<PostgresConnection>(url_);
      } catch (...) {
        const std::lock_guard relock(mutex_);
        --opened_;
        freed_.notify_one();
        throw;
      }
    }
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    try {
      connection->reopen_when_broken();
    } catch (...) {
      give_back(std::move(connection));
      throw;
    }
    return connection;
  }

  void give_back(std::unique_ptr<PostgresConnection> connection) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    freed_.notify_one();
  }

  const std::string url_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PostgresConnection>> idle_;
  std::size_t opened_ = 1;
};

}  // namespace

std::unique_ptr<SqlDatabase> open_postgres_database(const std::string& url) {
  return std::make_unique<PostgresDatabase>(url);
}

}  // namespace rebote::board
