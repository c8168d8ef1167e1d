#pragma once
// The server's view of a catalogue database: one connection per session that
// runs terminal statements read-only through a live cursor, and inserts rows
// that our own code writes with bound parameters.
//
// Two implementations: SQLite (the embedded default, one file) and MariaDB
// (through Connector/C, for venues with several servers on one database).
// Every object here belongs to one session thread; none is shared between
// threads. Failures raise SqlError carrying a message the terminal can show.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quor::server {

class SqlError : public std::runtime_error {
 public:
  explicit SqlError(const std::string& message, int code = 0, bool duplicateKey = false)
      : std::runtime_error(message), code_(code), duplicateKey_(duplicateKey) {}
  // The database's own error code (SQLite extended result code, MariaDB
  // error number) when the database raised it, else 0.
  int Code() const { return code_; }
  // An insert refused because a unique key already holds its values.
  bool DuplicateKey() const { return duplicateKey_; }

 private:
  int code_;
  bool duplicateKey_;
};

// How a column travels to the terminal. Integer columns keep their width as
// the database declares it; text is UTF-8 here and becomes UTF-16 on the wire.
enum class FieldType : std::uint8_t { Int32, Int64, Real, Text, Blob };

struct ColumnInfo {
  std::string name;  // as the database reports the statement's column (UTF-8)
  FieldType type = FieldType::Text;
  // Declared length in characters (text) or bytes (blob); 0 when the database
  // does not say (an expression, an unsized text column).
  std::uint32_t size = 0;
};

// A value bound into an insert. std::monostate is SQL NULL; std::string in
// SqlText is UTF-8 text, in SqlBlob raw bytes.
struct SqlText {
  std::string utf8;
};
struct SqlBlob {
  std::string bytes;
};
using SqlValue = std::variant<std::monostate, std::int64_t, double, SqlText, SqlBlob>;

// A statement that is executing. Columns() is known right after the cursor is
// opened; Step() moves to the next row. The accessors read the current row and
// are valid from a Step() that returned true until the next Step() or the
// cursor's destruction; a string_view they return lives as long.
class SqlCursor {
 public:
  virtual ~SqlCursor() = default;

  virtual const std::vector<ColumnInfo>& Columns() const = 0;

  // Next row: true when one is current, false at the end (and on every later
  // call). Raises SqlError when the database fails or the time limit passes.
  virtual bool Step() = 0;

  virtual bool IsNull(std::size_t column) const = 0;
  // The value converted to the column's type the way the database converts it.
  virtual std::int64_t Integer(std::size_t column) const = 0;
  virtual double Real(std::size_t column) const = 0;
  // UTF-8 for text columns, raw bytes for blob columns; empty for NULL.
  virtual std::string_view Text(std::size_t column) const = 0;

  // The same in one call each, for the hot loop that writes a packet: false
  // for NULL (and `out` untouched), else true with the value.
  virtual bool TextValue(std::size_t column, std::string_view& out) const {
    if (IsNull(column)) return false;
    out = Text(column);
    return true;
  }
  virtual bool IntegerValue(std::size_t column, std::int64_t& out) const {
    if (IsNull(column)) return false;
    out = Integer(column);
    return true;
  }
};

class SqlBackend {
 public:
  virtual ~SqlBackend() = default;

  // Prepares and starts one statement sent by a terminal. It must be a single
  // statement that returns rows and that the database reports as read-only;
  // anything else is refused with SqlError before it can change a row.
  // Several cursors of one backend may be live at once (one per provider).
  virtual std::unique_ptr<SqlCursor> OpenReadOnly(std::string_view sqlUtf8) = 0;
  // The same for a caller that reads every row now, before it runs anything
  // else on this backend or drops the cursor: the rows may then come as the
  // database makes them instead of being kept by it first (MariaDB).
  virtual std::unique_ptr<SqlCursor> OpenReadOnlyWhole(std::string_view sqlUtf8) {
    return OpenReadOnly(sqlUtf8);
  }

  // The columns of a table as the database spells them, in table order;
  // SqlError when the table does not exist.
  virtual std::vector<std::string> TableColumns(std::string_view table) = 0;

  // Inserts one row with bound parameters. `columns` are checked names of
  // TableColumns(table); `values` has one entry per column. A row that a
  // unique key already holds raises SqlError with DuplicateKey().
  virtual void InsertRow(std::string_view table, const std::vector<std::string>& columns,
                         const std::vector<SqlValue>& values) = 0;

  // Whether the table holds a row with these values in these columns
  // (checked names, as for InsertRow; no NULL among the values).
  virtual bool RowExists(std::string_view table, const std::vector<std::string>& columns,
                         const std::vector<SqlValue>& values) = 0;

  // Creates the room request table `roomcall` when it is missing, adds the
  // columns an older one lacks, and the unique key on (ChangeLog, ChangeId)
  // that keeps a posted row from being stored twice. The columns: ClientName,
  // CalledAt (arrival), Peer, PostedAt (when the guest pressed), ChangeLog
  // and ChangeId (which terminal's change log and which entry of it).
  virtual void EnsureRoomCallTable() = 0;

  // Statements the server writes itself (the front-desk console's tables),
  // never text from a terminal or a browser: one statement of any kind with
  // `?` placeholders, every value bound. Both run on the connection that
  // inserts, so they see what an open transaction of it has written.
  // Exec answers the number of rows the statement changed.
  virtual std::uint64_t Exec(std::string_view sql, const std::vector<SqlValue>& params) = 0;
  virtual std::unique_ptr<SqlCursor> Select(std::string_view sql,
                                            const std::vector<SqlValue>& params) = 0;
  // Runs `work` (Exec and Select calls) as one transaction: committed when
  // it returns, rolled back when it raises (and the exception passed on).
  // On SQLite it takes its turn with the room requests of every session of
  // this process, as one writer among them.
  virtual void Transaction(const std::function<void()>& work) = 0;

  // The session has sent its answer: what could wait until then is done
  // now (MariaDB ends the read-only transaction its statements ran in).
  virtual void Idle() {}

  // Longest time one Step() (or the execution of an opened statement) may take
  // before it is cut off with SqlError; a runaway statement must not hold a
  // session thread for ever.
  virtual void SetStatementTimeLimit(unsigned milliseconds) = 0;

  // What one statement may cost: `maxValueBytes` is the database's own
  // length limit for a string or blob (a statement that would make a longer
  // one fails with the database's "too big" error); `sessionMemoryBytes`
  // bounds what the database spends on this session (MariaDB; SQLite's bound
  // is the process-wide SetSqliteHeapLimit).
  virtual void SetValueLimits(std::size_t maxValueBytes, std::size_t sessionMemoryBytes) = 0;
};

// The heap every SQLite connection of the process may use together; an
// allocation past it fails, so that statement fails with "out of memory"
// while the process lives on. Call once at start.
void SetSqliteHeapLimit(std::size_t bytes);

// Connection settings of a MariaDB server: mariadb://user:password@host:port/database
struct MariaDbAddress {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string user;
  std::string password;
  std::string database;
  std::string socket;  // ?socket=/path: a local socket instead of TCP
};

// Parses a MariaDB URI; SqlError "Invalid MariaDB URI: ..." when it is malformed.
MariaDbAddress ParseMariaDbUri(std::string_view uri);

// Opens a SQLite catalogue file. It must exist: a typo in --db must not create
// an empty catalogue. Statements run on a connection opened read-only; inserts
// and the room request table use a second, writable one opened on first need.
std::unique_ptr<SqlBackend> OpenSqliteBackend(const std::string& path);

// Connects to a MariaDB server (UTF-8 connection, double-quoted literals
// accepted as strings).
std::unique_ptr<SqlBackend> OpenMariaDbBackend(const MariaDbAddress& address);

// The parameterised insert both backends run: "insert into T (a,b) values
// (?,?)" with each identifier quoted the backend's way. SqlError when the
// columns and values do not pair up.
std::string InsertStatement(std::string_view table, const std::vector<std::string>& columns,
                            std::size_t valueCount, std::string (*quote)(std::string_view));
// The lookup of RowExists: "select 1 from T where a = ? and b = ? limit 1".
std::string ExistsStatement(std::string_view table, const std::vector<std::string>& columns,
                            std::size_t valueCount, std::string (*quote)(std::string_view));

// The room request table's columns that an older table may lack, with their
// declarations for "alter table roomcall add column" (SQLite, MariaDB).
struct RoomCallColumn {
  const char* name;
  const char* sqlite;
  const char* mariadb;
};
inline constexpr RoomCallColumn kRoomCallAddedColumns[] = {
    {"PostedAt", "varchar(19)", "datetime null"},
    {"ChangeLog", "varchar(32)", "char(32) null"},
    {"ChangeId", "integer", "int unsigned null"},
};
// The columns a table lacks of kRoomCallAddedColumns (names compare without
// letter case).
std::vector<RoomCallColumn> MissingRoomCallColumns(const std::vector<std::string>& present);

// Default time limit of one statement step (see SetStatementTimeLimit).
inline constexpr unsigned kDefaultStatementTimeLimitMs = 30000;

}  // namespace quor::server
