#include <gtest/gtest.h>

#include "server/SqlBackend.h"

namespace quor::server {
namespace {

TEST(MariaDbUriTest, ReadsEveryPartAndDecodesEscapes) {
  const auto a = ParseMariaDbUri("mariadb://ktv:p%40ss%3Aw@db.venue.lan:3307/catalogue");
  EXPECT_EQ(a.user, "ktv");
  EXPECT_EQ(a.password, "p@ss:w");
  EXPECT_EQ(a.host, "db.venue.lan");
  EXPECT_EQ(a.port, 3307u);
  EXPECT_EQ(a.database, "catalogue");

  const auto b = ParseMariaDbUri("mariadb://10.0.0.5/vod");
  EXPECT_EQ(b.host, "10.0.0.5");
  EXPECT_EQ(b.port, 3306u);
  EXPECT_EQ(b.user, "");
  EXPECT_EQ(b.database, "vod");

  const auto c = ParseMariaDbUri("mysql://root@[::1]:3310/vod");
  EXPECT_EQ(c.host, "::1");
  EXPECT_EQ(c.port, 3310u);
  EXPECT_EQ(c.user, "root");

  const auto d = ParseMariaDbUri("mariadb://ktv@/vod?socket=/run/mysqld/mysqld.sock");
  EXPECT_EQ(d.socket, "/run/mysqld/mysqld.sock");
  EXPECT_EQ(d.database, "vod");
}

TEST(MariaDbUriTest, RefusesMalformedUrisWithTheReason) {
  for (const char* bad : {"", "catalogue.db", "http://host/db", "mariadb://", "mariadb://host:0/db",
                          "mariadb://host:70000/db", "mariadb://host:33a/db", "mariadb://[::1/db",
                          "mariadb://u:%4@host/db", "mariadb://u:%zz@host/db",
                          "mariadb://host/db/x", "mariadb://host/db?ssl=1"}) {
    try {
      ParseMariaDbUri(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const SqlError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid MariaDB URI: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace quor::server
