// The command line of quorvod-server.

#include <arpa/inet.h>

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

// "ADDR:PORT": a dotted IPv4 address and a port 0 to 65535.
void ConsoleAddress(const std::string& text, ServerOptions& options) {
  const std::string usage =
      "--console needs ADDR:PORT (for example 127.0.0.1:8211), not \"" + text + "\"";
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument(usage);
  const std::string host = text.substr(0, colon);
  in_addr parsed{};
  if (host.empty() || host.size() > 15 || inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
    throw std::invalid_argument(usage);
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos || std::stoul(digits) > 65535) {
    throw std::invalid_argument(usage);
  }
  options.consoleAddress = host;
  options.consolePort = static_cast<std::uint16_t>(std::stoul(digits));
}

}  // namespace

std::string ServerUsage() {
  return "usage: quorvod-server [--db FILE | --mariadb URI] [--port N] [--bind ADDR] [--log FILE]\n"
         "                      [--max-sessions N] [--statement-seconds N]\n"
         "                      [--console ADDR:PORT [--console-session-minutes N]]\n"
         "       quorvod-server [--db FILE | --mariadb URI] --add-staff NAME\n"
         "  --db FILE              SQLite catalogue (default catalogue.db in the working folder)\n"
         "  --mariadb URI          MariaDB catalogue: mariadb://user:password@host:port/database\n"
         "  --port N               TCP port (default 211; 0 = any free port, printed on start)\n"
         "  --bind ADDR            IPv4 address to listen on (default every interface)\n"
         "  --log FILE             request log (default standard error)\n"
         "  --max-sessions N       connections served at once (default 512)\n"
         "  --statement-seconds N  longest step of one statement (default 30)\n"
         "  --console ADDR:PORT    serve the front-desk console there (off by default)\n"
         "  --console-session-minutes N\n"
         "                         a staff login lasts this long (default 720)\n"
         "  --add-staff NAME       add a console staff account (or change its password),\n"
         "                         reading the password from standard input, and exit\n";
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
                            option == "--statement-seconds" || option == "--console" ||
                            option == "--console-session-minutes" || option == "--add-staff";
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
    } else if (option == "--statement-seconds") {
      options.statementTimeLimitMs = static_cast<unsigned>(Number(option, value, 86400)) * 1000;
    } else if (option == "--console") {
      ConsoleAddress(value, options);
    } else if (option == "--console-session-minutes") {
      options.consoleSessionMinutes = static_cast<unsigned>(Number(option, value, 10080));
      if (options.consoleSessionMinutes == 0)
        throw std::invalid_argument("--console-session-minutes must be at least 1");
    } else {
      if (value.empty()) throw std::invalid_argument("--add-staff needs a name");
      options.addStaff = value;
    }
  }
  if (dbGiven && options.mariadb) {
    throw std::invalid_argument("give either --db or --mariadb, not both");
  }
  return options;
}

}  // namespace quor::server
