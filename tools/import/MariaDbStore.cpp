// The catalogue on a MariaDB server (InnoDB, utf8mb4).
//
// MariaDB commits by itself before every CREATE and ALTER, so the schema and
// the indexes are made before the run's transaction starts (creating an empty
// table or an index changes no row); every row of the run is then written in
// one transaction. GET_LOCK('quorvod-import') keeps a second import from
// writing at the same time. Rows go in batches of one multi-row insert with
// bound values, which is what makes a 200,000-song first import take seconds
// rather than minutes over a network.

#include <mysql.h>

#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "CatalogueStore.h"
#include "server/SqlBackend.h"

namespace quor::tools::catalogue {
namespace {

constexpr std::size_t kBatchRows = 256;

constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS `singer` ("
    " `SEX` VARCHAR(4) NOT NULL,"
    " `SINGNAME` VARCHAR(100) NOT NULL,"
    " `Path` VARCHAR(260) NOT NULL DEFAULT ''"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS `vodinfo` ("
    " `SINGID` INT NOT NULL PRIMARY KEY,"
    " `SINGNAME` VARCHAR(100) NOT NULL,"
    " `SINGER` VARCHAR(100) NOT NULL,"
    " `TYPE` VARCHAR(8) NOT NULL,"
    " `SONGLANGUAGE` VARCHAR(8) NOT NULL,"
    " `FIRSTWORD` VARCHAR(100) NOT NULL,"
    " `PATH1` VARCHAR(512) NOT NULL,"
    " `FILESIZE` BIGINT NULL,"
    " `FILETIME` BIGINT NULL,"
    " `DURATION` BIGINT NULL,"
    " `VOCAL` VARCHAR(8) NULL,"
    " `MISSING` BIGINT NOT NULL DEFAULT 0"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS `catalogue_meta` ("
    " `NAME` VARCHAR(40) NOT NULL PRIMARY KEY,"
    " `VALUE` VARCHAR(200) NOT NULL"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
    "CREATE TABLE IF NOT EXISTS `retired_numbers` ("
    " `SINGID` INT NOT NULL PRIMARY KEY,"
    " `RETIRED` BIGINT NOT NULL"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
};

constexpr const char* kOwnColumns =
    "ALTER TABLE `vodinfo`"
    " ADD COLUMN IF NOT EXISTS `FILESIZE` BIGINT NULL,"
    " ADD COLUMN IF NOT EXISTS `FILETIME` BIGINT NULL,"
    " ADD COLUMN IF NOT EXISTS `DURATION` BIGINT NULL,"
    " ADD COLUMN IF NOT EXISTS `VOCAL` VARCHAR(8) NULL,"
    " ADD COLUMN IF NOT EXISTS `MISSING` BIGINT NOT NULL DEFAULT 0";

constexpr const char* kSongColumns =
    "`SINGID`,`SINGNAME`,`SINGER`,`TYPE`,`SONGLANGUAGE`,`FIRSTWORD`,`PATH1`,`FILESIZE`,"
    "`FILETIME`,`DURATION`,`VOCAL`,`MISSING`";

std::int64_t ToInt(const char* text) {
  return text == nullptr ? -1 : std::strtoll(text, nullptr, 10);
}

// Bound values of one statement execution; the strings and numbers they point
// at live here until the execution is over.
class Binder {
 public:
  void Text(const std::string& v) {
    MYSQL_BIND b{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(v.data());
    b.buffer_length = v.size();
    Add(b, kNoSlot);
  }
  void Int(std::int64_t v, bool nullIfNegative = false) {
    if (nullIfNegative && v < 0) return Null();
    MYSQL_BIND b{};
    b.buffer_type = MYSQL_TYPE_LONGLONG;
    Add(b, ints_.size());
    ints_.push_back(v);
  }
  void Null() {
    MYSQL_BIND b{};
    b.buffer_type = MYSQL_TYPE_NULL;
    Add(b, kNoSlot);
  }
  void Song(const SongRow& r) {
    Int(r.number);
    Text(r.title);
    Text(r.singer);
    Text(r.type);
    Text(r.language);
    Text(r.letters);
    Text(r.path1);
    Int(r.size, true);
    Int(r.mtime, true);
    Int(r.durationMs, true);
    if (r.vocal.empty()) {
      Null();
    } else {
      Text(r.vocal);
    }
    Int(r.missing);
  }
  // The integers are pointed at last, once their vector no longer grows.
  MYSQL_BIND* Binds() {
    for (std::size_t i = 0; i < binds_.size(); ++i)
      if (slots_[i] != kNoSlot) binds_[i].buffer = &ints_[slots_[i]];
    return binds_.data();
  }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  void Add(const MYSQL_BIND& b, std::size_t slot) {
    binds_.push_back(b);
    slots_.push_back(slot);
  }
  std::vector<MYSQL_BIND> binds_;
  std::vector<std::size_t> slots_;  // index into ints_, or kNoSlot
  std::vector<std::int64_t> ints_;
};

class MariaDbStore final : public CatalogueStore {
 public:
  explicit MariaDbStore(const server::MariaDbAddress& a) : address_(a) {
    if (a.database.empty())
      throw std::runtime_error(
          "the MariaDB URI names no database (mariadb://user:password@host/DATABASE)");
    mysql_ = mysql_init(nullptr);
    if (mysql_ == nullptr) throw std::runtime_error("cannot connect to MariaDB: out of memory");
    const unsigned connectTimeout = 10;
    const my_bool noLocalFiles = 0;
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(mysql_, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    const char* database = a.database.empty() ? nullptr : a.database.c_str();
    const char* socket = a.socket.empty() ? nullptr : a.socket.c_str();
    if (mysql_real_connect(mysql_, a.host.c_str(), a.user.c_str(), a.password.c_str(), database,
                           a.port, socket, 0) == nullptr) {
      const std::string why = mysql_error(mysql_);
      mysql_close(mysql_);
      throw std::runtime_error("cannot connect to MariaDB at " + Where() + ": " + why);
    }
  }
  ~MariaDbStore() override {
    if (inTransaction_) mysql_query(mysql_, "ROLLBACK");
    if (locked_) mysql_query(mysql_, "DO RELEASE_LOCK('quorvod-import')");
    mysql_close(mysql_);
  }

  std::string Describe() const override { return "MariaDB " + Where() + "/" + address_.database; }

  void Begin(bool write) override {
    if (write) {
      if (Value("SELECT GET_LOCK('quorvod-import', 0)") != "1")
        throw std::runtime_error(
            "another quorvod-import is writing this catalogue; try again later");
      locked_ = true;
      for (const char* sql : kCreateTables) Query(sql);
      const std::set<std::string> have = Columns("vodinfo");
      for (const char* c :
           {"SINGID", "SINGNAME", "SINGER", "TYPE", "SONGLANGUAGE", "FIRSTWORD", "PATH1"})
        if (!have.count(c))
          throw std::runtime_error("the table vodinfo has no column " + std::string(c));
      Query(kOwnColumns);
      EnsureIndexes();
    }
    Query("START TRANSACTION");
    inTransaction_ = true;
  }

  CatalogueSnapshot Load(bool songs) override {
    CatalogueSnapshot snap;
    if (songs && !Columns("vodinfo").empty()) {
      const std::set<std::string> have = Columns("vodinfo");
      std::string select =
          "SELECT `SINGID`,`SINGNAME`,`SINGER`,`TYPE`,`SONGLANGUAGE`,`FIRSTWORD`,`PATH1`";
      for (const char* c : {"FILESIZE", "FILETIME", "DURATION", "VOCAL", "MISSING"})
        select += have.count(c) ? std::string(",`") + c + "`" : std::string(",NULL");
      select += " FROM `vodinfo` ORDER BY `SINGID`";
      Rows(select, [&](MYSQL_ROW row) {
        SongRow r;
        r.number = ToInt(row[0]);
        r.title = Str(row[1]);
        r.singer = Str(row[2]);
        r.type = Str(row[3]);
        r.language = Str(row[4]);
        r.letters = Str(row[5]);
        r.path1 = Str(row[6]);
        r.size = ToInt(row[7]);
        r.mtime = ToInt(row[8]);
        r.durationMs = ToInt(row[9]);
        r.vocal = Str(row[10]);
        r.missing = row[11] == nullptr ? 0 : ToInt(row[11]);
        snap.songs.push_back(std::move(r));
      });
    }
    if (!Columns("singer").empty())
      Rows("SELECT `SEX`,`SINGNAME`,`Path` FROM `singer`", [&](MYSQL_ROW row) {
        snap.singers.push_back(SingerRow{Str(row[0]), Str(row[1]), Str(row[2])});
      });
    if (!Columns("retired_numbers").empty())
      Rows("SELECT `SINGID` FROM `retired_numbers`",
           [&](MYSQL_ROW row) { snap.retired.push_back(ToInt(row[0])); });
    if (!Columns("catalogue_meta").empty())
      Rows("SELECT `NAME`, `VALUE` FROM `catalogue_meta`", [&](MYSQL_ROW row) {
        const std::string name = Str(row[0]);
        if (name == "next number") snap.nextNumber = ToInt(row[1]);
        if (name == "parse signature") snap.signature = Str(row[1]);
      });
    return snap;
  }

  // MariaDB keeps no counter of changes a client can read: the run reads the
  // catalogue again inside its transaction.
  bool ChangedSince(const CatalogueSnapshot&) override { return true; }

  void Apply(const CatalogueChanges& c, const ApplyProgress& progress) override {
    const std::size_t total = c.RowCount();
    std::size_t done = 0;
    auto tick = [&](std::size_t n) {
      done += n;
      if (progress) progress(done, total);
    };
    for (std::size_t from = 0; from < c.inserts.size(); from += kBatchRows) {
      const std::size_t n = std::min(kBatchRows, c.inserts.size() - from);
      std::string sql = std::string("INSERT INTO `vodinfo` (") + kSongColumns + ") VALUES ";
      for (std::size_t i = 0; i < n; ++i)
        sql += i == 0 ? "(?,?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?,?)";
      Binder b;
      for (std::size_t i = 0; i < n; ++i) b.Song(c.inserts[from + i]);
      Execute(sql, b, "adding songs");
      tick(n);
    }
    for (const SongRow& r : c.updates) {
      Binder b;
      b.Text(r.title);
      b.Text(r.singer);
      b.Text(r.type);
      b.Text(r.language);
      b.Text(r.letters);
      b.Text(r.path1);
      b.Int(r.size, true);
      b.Int(r.mtime, true);
      b.Int(r.durationMs, true);
      if (r.vocal.empty()) {
        b.Null();
      } else {
        b.Text(r.vocal);
      }
      b.Int(r.missing);
      b.Int(r.number);
      Execute(
          "UPDATE `vodinfo` SET `SINGNAME`=?,`SINGER`=?,`TYPE`=?,`SONGLANGUAGE`=?,`FIRSTWORD`=?,"
          "`PATH1`=?,`FILESIZE`=?,`FILETIME`=?,`DURATION`=?,`VOCAL`=?,`MISSING`=? WHERE `SINGID`=?",
          b, "updating a song");
      tick(1);
    }
    for (const std::int64_t n : c.deletes) {
      Binder del;
      del.Int(n);
      Execute("DELETE FROM `vodinfo` WHERE `SINGID`=?", del, "deleting a song");
      Binder retire;
      retire.Int(n);
      retire.Int(c.retiredAt);
      Execute("REPLACE INTO `retired_numbers` (`SINGID`,`RETIRED`) VALUES (?,?)", retire,
              "retiring a number");
      tick(1);
    }
    for (const SingerRow& r : c.singerInserts) {
      Binder b;
      b.Text(r.sex);
      b.Text(r.name);
      b.Text(r.path);
      Execute("INSERT INTO `singer` (`SEX`,`SINGNAME`,`Path`) VALUES (?,?,?)", b,
              "adding a singer");
      tick(1);
    }
    for (const auto& [old, r] : c.singerUpdates) {
      Binder b;
      b.Text(r.sex);
      b.Text(r.name);
      b.Text(r.path);
      b.Text(old);
      Execute("UPDATE `singer` SET `SEX`=?,`SINGNAME`=?,`Path`=? WHERE `SINGNAME`=?", b,
              "updating a singer");
      tick(1);
    }
    const std::string next = std::to_string(c.nextNumber);
    Binder meta;
    meta.Text(next);
    meta.Text(c.signature);
    Execute(
        "REPLACE INTO `catalogue_meta` (`NAME`,`VALUE`) VALUES ('next number',?),"
        "('parse signature',?)",
        meta, "storing the next number");
  }

  void Commit() override {
    Query("COMMIT");
    inTransaction_ = false;
    if (locked_) Query("DO RELEASE_LOCK('quorvod-import')");
    locked_ = false;
  }

  void Rollback() override {
    if (inTransaction_) mysql_query(mysql_, "ROLLBACK");
    inTransaction_ = false;
    if (locked_) mysql_query(mysql_, "DO RELEASE_LOCK('quorvod-import')");
    locked_ = false;
  }

  std::vector<std::string> Indexes() override {
    std::vector<std::string> out;
    Rows(
        "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
        "DATABASE() AND TABLE_NAME IN ('singer','vodinfo') ORDER BY INDEX_NAME",
        [&](MYSQL_ROW row) { out.push_back(Str(row[0])); });
    return out;
  }

 private:
  std::string Where() const {
    if (!address_.socket.empty()) return address_.socket;
    return address_.host + ":" + std::to_string(address_.port);
  }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("catalogue " + Describe() + ": " + what + ": " + mysql_error(mysql_));
  }
  void Query(const std::string& sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) Fail(sql.substr(0, 60));
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  }
  template <class F>
  void Rows(const std::string& sql, F&& each) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) Fail("reading");
    MYSQL_RES* res = mysql_use_result(mysql_);
    if (res == nullptr) Fail("reading");
    while (MYSQL_ROW row = mysql_fetch_row(res)) each(row);
    const bool failed = mysql_errno(mysql_) != 0;
    mysql_free_result(res);
    if (failed) Fail("reading");
  }
  std::string Value(const std::string& sql) {
    std::string out;
    Rows(sql, [&](MYSQL_ROW row) {
      if (out.empty() && row[0] != nullptr) out = row[0];
    });
    return out;
  }
  static std::string Str(const char* text) { return text == nullptr ? std::string() : text; }

  std::set<std::string> Columns(const std::string& table) {
    std::set<std::string> out;
    Rows(
        "SELECT UPPER(COLUMN_NAME) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = '" +
            table + "'",
        [&](MYSQL_ROW row) { out.insert(Str(row[0])); });
    return out;
  }

  void Execute(const std::string& sql, Binder& binder, const char* what) {
    MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
    if (stmt == nullptr) Fail(what);
    const bool ok = mysql_stmt_prepare(stmt, sql.data(), sql.size()) == 0 &&
                    mysql_stmt_bind_param(stmt, binder.Binds()) == 0 &&
                    mysql_stmt_execute(stmt) == 0;
    const std::string why = ok ? std::string() : mysql_stmt_error(stmt);
    mysql_stmt_close(stmt);
    if (!ok) throw std::runtime_error("catalogue " + Describe() + ": " + what + ": " + why);
  }

  // Each index of CatalogueIndexes(): created when missing, made again when
  // an index of that name holds other columns. SINGID needs none of its own
  // when an index already starts with it (the primary key).
  void EnsureIndexes() {
    std::set<std::string> leading;
    std::map<std::string, std::map<std::int64_t, std::string>> held;  // index -> position -> column
    Rows(
        "SELECT TABLE_NAME, INDEX_NAME, UPPER(COLUMN_NAME), SEQ_IN_INDEX FROM "
        "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN "
        "('singer','vodinfo')",
        [&](MYSQL_ROW row) {
          const std::int64_t position = ToInt(row[3]);
          if (position == 1) leading.insert(Str(row[0]) + "." + Str(row[2]));
          held[Str(row[1])][position] = Str(row[2]);
        });
    for (const IndexInfo& index : CatalogueIndexes()) {
      const auto has = held.find(index.name);
      if (index.column == "SINGID" && leading.count("vodinfo.SINGID") && has == held.end())
        continue;
      std::vector<std::string> want = {index.column};
      want.insert(want.end(), index.also.begin(), index.also.end());
      if (has != held.end()) {
        std::vector<std::string> now;
        for (const auto& [position, column] : has->second) now.push_back(column);
        if (now == want) continue;
        Query("DROP INDEX `" + index.name + "` ON `" + index.table + "`");
      }
      std::string columns;
      for (const std::string& column : want)
        columns += (columns.empty() ? "`" : ", `") + column + "`";
      Query("CREATE INDEX `" + index.name + "` ON `" + index.table + "` (" + columns + ")");
    }
  }

  server::MariaDbAddress address_;
  MYSQL* mysql_ = nullptr;
  bool inTransaction_ = false;
  bool locked_ = false;
};

}  // namespace

std::unique_ptr<CatalogueStore> OpenMariaDbStore(const server::MariaDbAddress& address) {
  return std::make_unique<MariaDbStore>(address);
}

}  // namespace quor::tools::catalogue
