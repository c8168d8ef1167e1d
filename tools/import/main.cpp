// quorvod-import: a venue's song folders and lists into the catalogue.
// Exit status: 0 done, 1 failed (the catalogue is unchanged), 2 bad command
// line, 130 interrupted (the catalogue is unchanged).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Import.h"
#include "Report.h"

namespace {

using namespace quor::tools::catalogue;

std::atomic<bool> gInterrupted{false};

void OnSignal(int) {
  gInterrupted.store(true);
}

const char kUsage[] =
    "usage: quorvod-import SOURCE... [--db FILE | --mariadb URI]\n"
    "                      [--share \\\\SERVER\\quorvod] [--share-root DIR]\n"
    "                      [--profile default|number|PATTERN] [--photos DIR] [--photo-dir DIR]\n"
    "                      [--probe] [--probe-seconds N] [--jobs N] [--extensions LIST]\n"
    "                      [--first-number N] [--prune] [--force-missing]\n"
    "                      [--dry-run] [--json] [--quiet]\n"
    "  SOURCE              a folder of song files (walked whole), a song list or a singers\n"
    "                      list (CSV or TSV, UTF-8, GBK or UTF-16, first line the columns)\n"
    "  --db FILE           SQLite catalogue (default catalogue.db; made when missing)\n"
    "  --mariadb URI       MariaDB catalogue: mariadb://user:password@host:port/database\n"
    "  --share UNC         the share name PATH1 starts with (default \\\\quorvod\\quorvod)\n"
    "  --share-root DIR    the folder the share shows (default: the first SOURCE folder)\n"
    "  --profile P         how files are named: default ({singer}-{title}[-{language}][-{type}]),\n"
    "                      number ({number} {singer}-{title}...) or a pattern of {singer}\n"
    "                      {title} {number} {language} {type} {skip} and [optional] parts\n"
    "  --photos DIR        singer photos, found by name (default: the singers list's folder)\n"
    "  --photo-dir DIR     where photos are copied (default: Photo beside the catalogue)\n"
    "  --probe             open every new or changed file: duration and vocal layout; files\n"
    "                      that cannot be opened are not imported\n"
    "  --probe-seconds N   time allowed for one file (default 20)\n"
    "  --jobs N            threads for walking and probing (default: one per core)\n"
    "  --extensions LIST   file extensions taken, comma separated (default mpg,mpeg,vob,dat,\n"
    "                      ts,m2ts,mts,mp4,m4v,mkv,avi,wmv,asf,mov,flv,rmvb,rm,webm)\n"
    "  --first-number N    the first song number given (default 10001)\n"
    "  --prune             delete the songs whose files are gone (default: mark them missing)\n"
    "  --force-missing     mark songs missing even when more than half look missing\n"
    "  --dry-run           change nothing; show what would change and a sample of rows\n"
    "  --json              print the summary as JSON\n"
    "  --quiet             no progress line\n";

bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "quorvod-import: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ImportOptions o;
  bool json = false;
  bool quiet = false;
  bool dbGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto number = [&](long long low, long long high, long long& out) {
      std::string text;
      return value(text) && ParseNumber(text, low, high, out);
    };
    long long n = 0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--db") {
      if (!value(o.db) || o.db.empty()) return Usage("--db needs a file name");
      dbGiven = true;
    } else if (a == "--mariadb") {
      if (!value(o.mariadb) || o.mariadb.empty()) return Usage("--mariadb needs a URI");
    } else if (a == "--share") {
      if (!value(o.share)) return Usage("--share needs a UNC name like \\\\SERVER\\quorvod");
    } else if (a == "--share-root") {
      if (!value(o.shareRoot)) return Usage("--share-root needs a folder");
    } else if (a == "--profile") {
      if (!value(o.profile)) return Usage("--profile needs default, number or a pattern");
    } else if (a == "--photos") {
      if (!value(o.photos)) return Usage("--photos needs a folder");
    } else if (a == "--photo-dir") {
      if (!value(o.photoDir)) return Usage("--photo-dir needs a folder");
    } else if (a == "--probe") {
      o.probe = true;
    } else if (a == "--probe-seconds") {
      if (!number(1, 3600, n)) return Usage("--probe-seconds needs a number from 1 to 3600");
      o.probeSeconds = static_cast<unsigned>(n);
    } else if (a == "--jobs") {
      if (!number(1, 256, n)) return Usage("--jobs needs a number from 1 to 256");
      o.jobs = static_cast<unsigned>(n);
    } else if (a == "--extensions") {
      std::string list;
      if (!value(list) || list.empty()) return Usage("--extensions needs a list like mpg,mp4");
      std::size_t from = 0;
      while (from <= list.size()) {
        const auto comma = list.find(',', from);
        std::string ext = list.substr(from, comma - from);
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!ext.empty()) o.extensions.push_back(ext);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (o.extensions.empty()) return Usage("--extensions names no extension");
    } else if (a == "--first-number") {
      if (!number(1, 99999, n)) return Usage("--first-number needs a number from 1 to 99999");
      o.firstNumber = n;
    } else if (a == "--prune") {
      o.prune = true;
    } else if (a == "--force-missing") {
      o.forceMissing = true;
    } else if (a == "--dry-run") {
      o.dryRun = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Usage("unknown option " + a);
    } else {
      o.sources.push_back(a);
    }
  }
  if (o.sources.empty()) return Usage("name at least one song folder or list");
  if (dbGiven && !o.mariadb.empty()) return Usage("--db and --mariadb exclude each other");

  // The first Ctrl+C asks the run to stop (it rolls back); a second one ends
  // the program at once, which leaves the catalogue unchanged as well.
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  ProgressLine line(stderr);
  const bool showProgress = !quiet && isatty(STDERR_FILENO) != 0;
  ImportProgress progress;
  if (showProgress)
    progress = [&line](const std::string& stage, std::uint64_t done, std::uint64_t total) {
      line.Update(stage, done, total);
    };
  try {
    const ImportReport report = RunImport(o, progress, &gInterrupted);
    line.Finish();
    const std::string text = json ? JsonReport(report) : TextReport(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } catch (const ImportInterrupted& e) {
    line.Finish();
    std::fprintf(stderr, "quorvod-import: %s\n", e.what());
    return 130;
  } catch (const std::invalid_argument& e) {
    line.Finish();
    return Usage(e.what());
  } catch (const std::exception& e) {
    line.Finish();
    std::fprintf(stderr, "quorvod-import: %s; the catalogue was not changed\n", e.what());
    return 1;
  }
  return 0;
}
