// TWarmCaches: the record and index page caches of tables a directory closed lately, kept so
// that the next open of the same table finds them in memory instead of reading its files
// again. Statements open their tables anew each time, so without them every statement would
// start cold.
//
// A kept set is worth only as much as the files are unchanged. It is handed back only while
// the data and index files are the very files it was taken from (device and inode), of the
// same lengths and modification times. File times advance in coarse ticks, so a set is kept
// only when the last write to each file lies far enough back that any later write must give the
// file a new time (StampSettled), or when the session that wrote them last dated them anew to
// the nanosecond at the close (StampAnew), which no later write can repeat; and only when
// nothing in it is changed or pinned. A set whose stamps were dated so says it (Fine), and a
// table that took it keeps it at its own close while the stamps stand as they were.
//
// The stamps are taken at the close, which may come well after the caches were last known to
// match the files (the last lock, or this session's own write): another session may have
// written in between, and its write is then in the stamp. So a set also carries the headers
// its caches belong to (as last read under a lock or written), and is handed back only when
// the files' headers, read at the open, are those very bytes: every change of a table
// rewrites its headers with a new change counter.
//
// Invariants:
//   (1) At most kWarmTables sets, one per data file name, oldest first; a new one pushes the
//       oldest out.
//   (2) A set is handed out at most once (Take removes it).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/storage/files/buffer_cache.h"
#include "db/storage/files/table_file_header.h"
#include "db/storage/index/index_file.h"
#include "platform/os/file.h"

struct TWarmTable {
  std::string DataPath;
  // The data and index files as they stood at the close.
  std::array<platform::TFileStamp, 2> Stamps;
  // Whether the stamps are times set finely at a close (StampAnew), trusted while not settled.
  bool Fine = false;
  std::unique_ptr<TBufferCache> Records;
  TIndexPageSet Pages;
  // The headers the caches belong to: the data file's and the index file's (page 0).
  THeaderBasis DataHeader;
  THeaderBasis IndexHeader;
};

class TWarmCaches {
 public:
  static constexpr size_t kWarmTables = 4;

  void Keep(TWarmTable table);
  // The set kept for dataPath, removed from the store; none when there is none.
  std::optional<TWarmTable> Take(const std::string& dataPath);
  // Drops the set of dataPath (its files are deleted, renamed or made anew).
  void Forget(const std::string& dataPath);
  size_t Count() const { return tables_.size(); }

 private:
  std::vector<TWarmTable> tables_;
};
