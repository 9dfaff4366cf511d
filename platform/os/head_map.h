// THeadMap: the first page of an open file, mapped read-only and shared, so that looking at a
// file's header (which the engine does before every locked read, to see whether another
// process changed the table) costs no system call. The mapping shares the OS page cache with
// every process's writes, so it shows the file as it stands, as a read would.
//
// A file cut below its first page by someone who ignores the engine's sharing locks would make a
// look at the mapping fault (SIGBUS). A process-wide handler, installed with the first mapping,
// turns such a fault on a registered head into a page of zeros in its place: the look then
// finds the header changed and the caller reads the file instead, which reports the damage.
// Faults elsewhere go on to the handler installed before ours (or the default, which ends the
// process).
//
// Invariants:
//   (1) Bytes() != nullptr exactly while a page is mapped (Map, Release, the destructor).
//   (2) A mapped head is registered with the fault handler until it is unmapped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class THeadMap {
 public:
  THeadMap() = default;
  ~THeadMap() { Release(); }
  THeadMap(const THeadMap&) = delete;
  THeadMap& operator=(const THeadMap&) = delete;

  // Maps the first page of descriptor fd when the file holds at least count bytes and count fits
  // in a page: the mapped bytes, or nullptr (nothing mapped) when the file is shorter, the
  // system refuses, or the fault handler's table of heads is full.
  // REQUIRES: nothing mapped.
  const uint8_t* Map(int fd, uint32_t count);
  // Unmaps the page; no effect when nothing is mapped.
  void Release();
  const uint8_t* Bytes() const { return bytes_; }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t length_ = 0;
  int slot_ = -1;  // the fault handler's entry for the page
};

}  // namespace platform
