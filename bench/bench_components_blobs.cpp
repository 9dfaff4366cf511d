// The BLOB stream part of bench_components: a 1 MiB value written into a record and read back
// in 64 KiB pieces, through a data set's BLOB stream against the cursor's BLOB calls. Each side
// has a table of its own holding one record (ID integer, B BLOB). One round, per side:
//   stream  Edit, a write stream (which empties the value) taking 16 pieces, Post, then a read
//           stream giving them back;
//   cursor  the record read with its lock, OpenBlob for writing, TruncateBlob to 0, 16 PutBlob,
//           ModifyRecord and the written value released, then OpenBlob for reading, 16 GetBlob
//           and FreeBlob.
// Every round writes other bytes (so no round finds the last one's blocks) and checks what it
// read. Rounds repeat until each side has run at least kMinSeconds; the best round counts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_components.h"
#include "bench/bench_support.h"
#include "db/components/vuzode_blob_stream.h"
#include "db/engine/session/data_directory.h"
#include "db/errors/engine_error_codes.h"
#include "db/storage/data/field_value.h"
#include "platform/data/field.h"

namespace bench {
namespace {

constexpr size_t kValueBytes = 1u << 20;
constexpr size_t kPiece = 64u << 10;
// At least 100 ms a side; more rounds make the best round steadier on a busy machine.
constexpr double kMinSeconds = 0.3;

void FillValue(std::vector<uint8_t>& value, int round) {
  uint32_t state = 2166136261u + static_cast<uint32_t>(round);
  for (uint8_t& b : value) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 24);
  }
}

void CreateBlobTable(TDataDirectory& directory, const std::string& name) {
  TTableDefinition d;
  FieldDescriptor id, value;
  id.FieldNumber = 1;
  id.Name = "ID";
  id.Type = kFieldInteger;
  value.FieldNumber = 2;
  value.Name = "B";
  value.Type = kFieldBlob;
  d.Fields = {id, value};
  IndexDescriptor primary;
  primary.Unique = true;
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  d.Indexes.push_back(primary);
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.SetExclusive(true);
  cursor.CreateTable(d, true);
  cursor.SetExclusive(false);
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  SetFieldInteger(TRecordImage(record.data(), record.size()), cursor.FieldDescriptors()[0], 1);
  cursor.AppendRecord(record.data());
  cursor.CloseCursor();
}

double MedianOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void Expect(bool same, const char* side) {
  if (!same) Fail(std::string("the BLOB read back through the ") + side + " differs");
}

double StreamRound(TBenchDataSet& set, int round, std::vector<uint8_t>& value,
                   std::vector<uint8_t>& back) {
  FillValue(value, round);
  platform::TField& field = set.FieldByName("B");
  const auto start = Clock::now();
  set.Edit();
  {
    std::unique_ptr<TVUZODEBlobStream> writer =
        set.CreateBlobStream(field, TBlobStreamMode::bmWrite);
    for (size_t at = 0; at < kValueBytes; at += kPiece) writer->Write(value.data() + at, kPiece);
  }
  set.Post();
  {
    std::unique_ptr<TVUZODEBlobStream> reader =
        set.CreateBlobStream(field, TBlobStreamMode::bmRead);
    for (size_t at = 0; at < kValueBytes; at += kPiece) {
      if (reader->Read(back.data() + at, kPiece) != static_cast<int32_t>(kPiece)) break;
    }
  }
  const double time = Seconds(start);
  Expect(back == value, "stream");
  return time;
}

double CursorRound(TDataCursor& cursor, std::vector<uint8_t>& record, int round,
                   std::vector<uint8_t>& value, std::vector<uint8_t>& back) {
  FillValue(value, round);
  const auto start = Clock::now();
  uint32_t size = 0;
  cursor.CheckCode(cursor.GetCurRecord(record.data(), true));
  cursor.CheckCode(cursor.OpenBlob(2, record.data(), size, true, false, 2));
  cursor.CheckCode(cursor.TruncateBlob(2, record.data(), false, 0));
  for (size_t at = 0; at < kValueBytes; at += kPiece) {
    cursor.CheckCode(cursor.PutBlob(2, record.data(), false, static_cast<int64_t>(at), kPiece,
                                    value.data() + at));
  }
  cursor.ModifyRecord(record.data());
  cursor.FreeAllBlobs(false);
  cursor.CheckCode(cursor.GetCurRecord(record.data()));
  cursor.CheckCode(cursor.OpenBlob(2, record.data(), size, false, false, 1));
  for (size_t at = 0; at < kValueBytes; at += kPiece) {
    uint32_t read = 0;
    cursor.CheckCode(cursor.GetBlob(2, record.data(), false, static_cast<int64_t>(at), kPiece,
                                    back.data() + at, read));
    if (read != kPiece) break;
  }
  cursor.CheckCode(cursor.FreeBlob(2, record.data()));
  const double time = Seconds(start);
  Expect(back == value, "cursor");
  return time;
}

}  // namespace

void RunBlobStreamBench(TDataDirectory& directory) {
  CreateBlobTable(directory, "STREAMED");
  CreateBlobTable(directory, "DIRECT");
  TBenchDataSet set(directory, "STREAMED");
  set.Open();
  TDataCursor cursor(directory);
  cursor.SetTableName("DIRECT");
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize()), value(kValueBytes), back(kValueBytes);
  // The record as read, as a data set's buffer holds it: an edit's locked read compares it.
  cursor.SetToBegin();
  cursor.CheckCode(cursor.GetNextRecord(record.data()));

  // The sides alternate until both have run long enough; the best round counts, as the one
  // least disturbed by the rest of the machine (the median is printed beside it).
  std::vector<double> streamRounds, cursorRounds;
  double streamTime = 0, cursorTime = 0;
  int round = 0;
  auto streamRound = [&] {
    if (streamTime >= kMinSeconds) return;
    streamRounds.push_back(StreamRound(set, ++round, value, back));
    streamTime += streamRounds.back();
  };
  auto cursorRound = [&] {
    if (cursorTime >= kMinSeconds) return;
    cursorRounds.push_back(CursorRound(cursor, record, ++round, value, back));
    cursorTime += cursorRounds.back();
  };
  // Each side goes first in every other pair, so that neither always follows the other's
  // writes.
  for (int pair = 0; streamTime < kMinSeconds || cursorTime < kMinSeconds; ++pair) {
    if (pair % 2 == 0) {
      streamRound();
      cursorRound();
    } else {
      cursorRound();
      streamRound();
    }
  }
  cursor.CloseCursor();
  set.Close();
  const double bestStream = *std::min_element(streamRounds.begin(), streamRounds.end());
  const double bestCursor = *std::min_element(cursorRounds.begin(), cursorRounds.end());
  std::printf(
      "1 MiB BLOB written and read back in 64 KiB pieces: stream best %.5f s, median %.5f s "
      "(%zu rounds); cursor best %.5f s, median %.5f s (%zu rounds)\n",
      bestStream, MedianOf(streamRounds), streamRounds.size(), bestCursor, MedianOf(cursorRounds),
      cursorRounds.size());
  AddRatio("blob_stream_vs_cursor", bestStream / bestCursor);
}

}  // namespace bench
