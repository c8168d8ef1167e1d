#pragma once
// quorvod-import as a library: a venue's song folders and lists into the
// catalogue the terminals search (SQLite file or MariaDB), in one transaction.
// quorvod-import and the demo builder both call RunImport.
//
// What one run does, in order:
//   1. reads the singers lists and song lists, walks the song folders, and
//      parses every file name by the profile (folder names give language and
//      category hints);
//   2. with probe, opens new and changed files with libavformat (duration,
//      vocal layout), before the catalogue is locked;
//   3. starts the transaction, reads the catalogue, and compares: a song is
//      known by its PATH1; a file moved or renamed is known by its file name
//      and size, or by its singer, title and size, and keeps its number; new
//      songs take free numbers; songs whose files are gone are marked missing
//      (or deleted with prune), unless more than half of the songs under the
//      scanned folders look gone;
//   4. copies singer photos, writes the changes and the indexes, commits (a
//      dry run rolls back instead and copies nothing).

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "Text.h"

namespace quor::tools::catalogue {

struct ImportOptions {
  std::vector<std::string> sources;            // folders, song lists, singers lists
  std::string db = "catalogue.db";             // SQLite file, used when mariadb is empty
  std::string mariadb;                         // mariadb://user:password@host:port/database
  std::string share = "\\\\quorvod\\quorvod";  // the UNC name of the share root
  std::string shareRoot;  // the local folder the share shows; default: the first source folder
  std::string profile = "default";  // "default", "number" or a name pattern
  std::string photos;               // folder with singer photos; default: the singers list's folder
  std::string photoDir;  // where photos are copied; default Photo/ beside the SQLite file
  std::vector<std::string> extensions;  // lower case; empty: DefaultExtensions()
  bool probe = false;
  unsigned probeSeconds = 20;
  unsigned jobs = 0;  // walking and probing threads; 0: one per core
  bool prune = false;
  bool dryRun = false;
  bool forceMissing = false;  // mark missing even when more than half looks missing
  std::int64_t firstNumber = 10001;
  std::size_t sampleSize = 10;  // rows shown in the report's samples
};

// A list of paths or names with the reason each is listed.
struct Noted {
  std::string what;
  std::string why;
};

struct SourceReport {
  std::string path;
  std::string kind;  // "folder", "song list", "singers list"
  std::string encoding;
  std::string separator;      // "comma", "tab", "semicolon" for lists
  std::uint64_t entries = 0;  // files found or rows read
};

struct Moved {
  std::int64_t number = 0;
  std::string from;
  std::string to;
};

struct ImportReport {
  std::string database;
  bool dryRun = false;
  double seconds = 0;
  std::vector<SourceReport> sources;

  std::uint64_t songsSeen = 0;  // files and list rows that became songs
  std::uint64_t added = 0, updated = 0, moved = 0, returned = 0, unchanged = 0;
  std::uint64_t markedMissing = 0, stillMissing = 0, pruned = 0;
  bool missingGuard = false;  // nothing marked: too much looked missing
  std::uint64_t lookMissing = 0, inScope = 0;
  std::uint64_t singersAdded = 0, singersUpdated = 0, photosCopied = 0;
  std::int64_t firstAssigned = 0, lastAssigned = 0;
  std::uint64_t gbkNames = 0;

  std::vector<Noted> notImported;              // files and rows left out, and why
  std::vector<std::string> unparsed;           // names no profile variant matched
  std::vector<Noted> duplicates;               // a song found in more than one file
  std::vector<Noted> warnings;                 // cut texts, list cells not understood, photos
  std::vector<std::string> singersWithoutRow;  // singers of songs the singer table lacks
  std::vector<std::string> indexes;

  // What changed (at most sampleSize each) and a sample of the parsed rows.
  std::vector<SongRow> addedSample, updatedSample, missingSample;
  std::vector<Moved> movedSample;
  std::vector<SongRow> parsedSample;
};

// Stages: "reading lists", "scanning", "parsing", "probing", "writing". A
// total of 0 means not known yet.
using ImportProgress =
    std::function<void(const std::string& stage, std::uint64_t done, std::uint64_t total)>;

// Raised when `cancel` became true: the transaction was rolled back.
class ImportInterrupted : public std::runtime_error {
 public:
  ImportInterrupted() : std::runtime_error("interrupted: the catalogue was not changed") {}
};

// Runs one import. std::invalid_argument for options that cannot work,
// std::runtime_error for a failure (the catalogue is then unchanged).
ImportReport RunImport(const ImportOptions& options, const ImportProgress& progress,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace quor::tools::catalogue
