// The command line of quorvod-server.

#include <stdexcept>
#include <string>

#include "server/Server.h"

namespace quor::server {
namespace {

unsigned long Number(const std::string& option, const std::string& text, unsigned long max) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    throw std::invalid_argument(option + " needs a number, not \"" + text + "\"");
  }
  const unsigned long value = std::stoul(text);
  if (value > max) {
    throw std::invalid_argument(option + " must be at most " + std::to_string(max));
  }
  return value;
}

}  // namespace

std::string ServerUsage() {
  return "usage: quorvod-server [--db FILE | --mariadb URI] [--port N] [--bind ADDR] [--log FILE]\n"
         "                      [--max-sessions N] [--statement-seconds N]\n"
         "  --db FILE              SQLite catalogue (default catalogue.db in the working folder)\n"
         "  --mariadb URI          MariaDB catalogue: mariadb://user:password@host:port/database\n"
         "  --port N               TCP port (default 211; 0 = any free port, printed on start)\n"
         "  --bind ADDR            IPv4 address to listen on (default every interface)\n"
         "  --log FILE             request log (default standard error)\n"
         "  --max-sessions N       connections served at once (default 512)\n"
         "  --statement-seconds N  longest step of one statement (default 30)\n";
}

ServerOptions ParseServerOptions(int argc, const char* const* argv, bool& help) {
  ServerOptions options;
  help = false;
  bool dbGiven = false;
  for (int i = 0; i < argc; ++i) {
    std::string option = argv[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option = option.substr(0, eq);
      hasValue = true;
    }
    if (option == "--help" || option == "-h") {
      help = true;
      return options;
    }
    const bool takesValue = option == "--db" || option == "--mariadb" || option == "--port" ||
                            option == "--bind" || option == "--log" || option == "--max-sessions" ||
                            option == "--statement-seconds";
    if (!takesValue) throw std::invalid_argument("unknown option \"" + option + "\"");
    if (!hasValue) {
      if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
      value = argv[++i];
    }
    if (option == "--db") {
      if (value.empty()) throw std::invalid_argument("--db needs a file name");
      options.sqlitePath = value;
      dbGiven = true;
    } else if (option == "--mariadb") {
      try {
        options.mariadb = ParseMariaDbUri(value);
      } catch (const SqlError& e) {
        throw std::invalid_argument(e.what());
      }
      options.mariadbUri = value;
    } else if (option == "--port") {
      options.port = static_cast<std::uint16_t>(Number(option, value, 65535));
    } else if (option == "--bind") {
      options.bindAddress = value;
    } else if (option == "--log") {
      if (value.empty()) throw std::invalid_argument("--log needs a file name");
      options.logPath = value;
    } else if (option == "--max-sessions") {
      options.maxSessions = static_cast<unsigned>(Number(option, value, 100000));
      if (options.maxSessions == 0)
        throw std::invalid_argument("--max-sessions must be at least 1");
    } else {
      options.statementTimeLimitMs = static_cast<unsigned>(Number(option, value, 86400)) * 1000;
    }
  }
  if (dbGiven && options.mariadb) {
    throw std::invalid_argument("give either --db or --mariadb, not both");
  }
  return options;
}

}  // namespace quor::server
