// Tests of the table definition check as a cursor's CreateTable applies it: each row changes a
// valid definition and expects the first failing rule's code (rows with two faults pin the rule
// order), its error context, and that a refused definition leaves no file behind while an
// accepted one gives a table that opens.
#include "db/engine/table/table_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "db/engine/cursor/data_cursor.h"
#include "db/engine/session/data_session.h"
#include "db/errors/engine_error.h"
#include "tests/db/engine/support/table_support.h"

namespace {

using engine_test::MakeField;
using engine_test::MakeIndexDefinition;
using TMutation = std::function<void(TTableDefinition&)>;

// Replaces every field with count integer fields numbered 1 to count and named F1, F2 and so on,
// and drops every index but the primary one, whose key on field 1 still finds a field (F1); 1024
// is accepted and 1025 fails the field limit.
void ManyFields(TTableDefinition& d, size_t count) {
  d.Fields.clear();
  d.Indexes.resize(1);
  for (size_t i = 1; i <= count; ++i) {
    d.Fields.push_back(MakeField(static_cast<uint16_t>(i), "F" + std::to_string(i), kFieldInteger));
  }
}

// Keeps the primary index and adds secondary indexes on field 1 until count indexes stand in all,
// so count 33 gives the primary one plus I1 to I32; the BYNAME index is dropped first.
void ManyIndexes(TTableDefinition& d, size_t count) {
  d.Indexes.resize(1);
  while (d.Indexes.size() < count) {
    // The name comes from the size before the push, so with only the primary index left the first
    // one added is I1.
    d.Indexes.push_back(MakeIndexDefinition("I" + std::to_string(d.Indexes.size()), {1}, false));
  }
}

// Appends string fields of sizes (after a BCD field with bcd) and keys an index on exactly
// them: the primary one when unique, else a secondary one named BIG.
TMutation KeyOf(std::vector<uint8_t> sizes, bool unique, bool bcd = false) {
  // Captures sizes, unique and bcd by copy, because the returned mutation runs later from the row
  // table, after this call has returned.
  return [=](TTableDefinition& d) {
    std::vector<uint16_t> numbers;
    auto add = [&](uint8_t type, uint8_t size) {
      // New field numbers go on from the existing fields: on the three base fields the first key
      // field is number 4, named K1, and numbers keeps the key order.
      numbers.push_back(static_cast<uint16_t>(d.Fields.size() + 1));
      d.Fields.push_back(
          MakeField(numbers.back(), "K" + std::to_string(numbers.size()), type, size));
    };
    // The BCD field, when asked for, comes first in the key, so the 8 it counts sits beside the
    // strings' sizes in the row labels.
    if (bcd) add(kFieldBcd, 0);
    for (uint8_t size : sizes) add(kFieldString, size);
    if (unique) {
      // A unique key replaces the primary index with one keyed only on the new fields, so the base
      // ID key plays no part in the length.
      d.Indexes[0] = MakeIndexDefinition("", numbers, true);
    } else {
      // A non-unique key leaves the primary index alone and adds BIG, which is why that row's
      // context names BIG as the index.
      d.Indexes.push_back(MakeIndexDefinition("BIG", numbers, false));
    }
  };
}

struct TRow {
  const char* What;
  TMutation Change;
  // Zero means CreateTable must return without throwing; any other value is the engine code the
  // thrown error must carry.
  uint16_t Code;             // 0: accepted
  // Left empty, the context is not checked; "|" alone expects both an empty field name and an
  // empty index name.
  const char* Context = "";  // "field|index" of the error, when given
};

// Thirty letters sit at the name cut, so adding a 31st letter is still accepted, and substr(14)
// gives a 16-character password, one past the limit.
const std::string kName30(30, 'A');

TEST(TableDefinition, EveryRuleInOrder) {
  // Fields: 1 ID integer, 2 NAME string(20), 3 NOTE memo; indexes: primary (ID), BYNAME (NAME).
  // clang-format off
  const TRow rows[] = {
    {"valid", [](auto&) {}, 0},
    {"password blank", [](auto& d) { d.Encrypted = true, d.Password = "  "; },
     VUZODE_INVALIDPASSWORD},
    {"password 16", [](auto& d) { d.Encrypted = true, d.Password = kName30.substr(14); },
     VUZODE_INVALIDPASSWORD},
    {"password 15 trimmed", [](auto& d) { d.Encrypted = true, d.Password = " ppppppppppppppp "; },
     0},
    {"password, then fields", [](auto& d) { ManyFields(d, 1025), d.Encrypted = true; },
     VUZODE_INVALIDPASSWORD},
    {"locale", [](auto& d) { d.LocaleGiven = true, d.LanguageId = 0x7ABC; },
     VUZODE_CANNOTLOADLDDRV},
    {"locale, then fields", [](auto& d) { ManyFields(d, 1025), d.LanguageId = 0x7ABC; },
     VUZODE_CANNOTLOADLDDRV},
    {"1024 fields", [](auto& d) { ManyFields(d, 1024); }, 0},
    {"1025 fields", [](auto& d) { ManyFields(d, 1025); }, VUZODE_FLDLIMIT},
    {"auto-increment -2", [](auto& d) { d.LastAutoIncrement = -2; }, VUZODE_FLDLIMIT},
    {"fields, then indexes", [](auto& d) { ManyFields(d, 1025), ManyIndexes(d, 33); },
     VUZODE_FLDLIMIT},
    {"33 indexes", [](auto& d) { ManyIndexes(d, 33); }, VUZODE_INDEXLIMIT},
    {"indexes, then BLOB", [](auto& d) { ManyIndexes(d, 33), d.BlobBlockSize = 63; },
     VUZODE_INDEXLIMIT},
    {"BLOB block 63", [](auto& d) { d.BlobBlockSize = 63; }, VUZODE_BLOBLIMIT},
    {"BLOB block 64", [](auto& d) { d.BlobBlockSize = 64; }, 0},
    {"BLOB, then names", [](auto& d) { d.BlobBlockSize = 63, d.Fields[0].Name = ""; },
     VUZODE_BLOBLIMIT},
    {"name blank", [](auto& d) { d.Fields[0].Name = "  "; }, VUZODE_INVALIDFIELDNAME, "|"},
    {"name digit", [](auto& d) { d.Fields[1].Name = "2NAME"; }, VUZODE_INVALIDFIELDNAME, "2NAME|"},
    {"names differ in case", [](auto& d) { d.Fields[1].Name = " id"; },
     VUZODE_INVALIDFIELDNAME, "id|"},
    {"31 letters cut to 30", [](auto& d) { d.Fields[1].Name = kName30 + "B"; }, 0},
    {"equal once cut",
     [](auto& d) { d.Fields[0].Name = kName30 + "1", d.Fields[1].Name = kName30 + "2"; },
     VUZODE_INVALIDFIELDNAME},
    {"number twice", [](auto& d) { d.Fields[1].FieldNumber = 1; }, VUZODE_INVALIDFLDTYPE, "NAME|"},
    {"type 0", [](auto& d) { d.Fields[0].Type = 0; }, VUZODE_INVALIDFLDTYPE},
    {"type 16", [](auto& d) { d.Fields[0].Type = 16; }, VUZODE_INVALIDFLDTYPE},
    {"string 251", [](auto& d) { d.Fields[1].Size = 251; }, VUZODE_INVALIDFLDTYPE},
    {"string 0", [](auto& d) { d.Fields[1].Size = 0; }, VUZODE_INVALIDFLDTYPE},
    {"string 250", [](auto& d) { d.Fields[1].Size = 250; }, 0},
    {"integer size ignored", [](auto& d) { d.Fields[0].Size = 251; }, 0},
    {"first field first", [](auto& d) { d.Fields[0].Type = 0, d.Fields[1].Name = "9"; },
     VUZODE_INVALIDFLDTYPE},
    {"bad default", [](auto& d) { d.Fields[0].DefaultValue = "abc"; },
     VUZODE_INVALIDVCHKSTRUCT, "ID|"},
    {"bad minimum", [](auto& d) { d.Fields[0].MinValue = "1.5.2"; }, VUZODE_INVALIDVCHKSTRUCT},
    {"bad maximum", [](auto& d) { d.Fields[0].MaxValue = "x"; }, VUZODE_INVALIDVCHKSTRUCT},
    {"good limits", [](auto& d) { d.Fields[0].MinValue = "-5", d.Fields[0].MaxValue = "99"; }, 0},
    {"time word on a date",
     [](auto& d) { d.Fields[1].Type = kFieldDate, d.Fields[1].DefaultValue = "current_time"; },
     VUZODE_INVALIDVCHKSTRUCT},
    {"fields, then 31 secondary", [](auto& d) { ManyIndexes(d, 32), d.Fields[0].MaxValue = "x"; },
     VUZODE_INVALIDVCHKSTRUCT},
    {"31 secondary", [](auto& d) { ManyIndexes(d, 32); }, VUZODE_INDEXLIMIT},
    {"30 secondary", [](auto& d) { ManyIndexes(d, 31); }, 0},
    {"index name digit", [](auto& d) { d.Indexes[1].Name = "1X"; }, VUZODE_INVALIDINDEXNAME, "|1X"},
    {"index name blank", [](auto& d) { d.Indexes[1].Name = " "; }, VUZODE_INVALIDINDEXNAME},
    {"index names differ in case",
     [](auto& d) { d.Indexes.push_back(MakeIndexDefinition(" byName", {1}, false)); },
     VUZODE_INDEXEXISTS, "|BYNAME"},
    {"gap in key", [](auto& d) { d.Indexes[1].FieldNumbers = {0, 2}; }, VUZODE_INVALIDIDXDESC},
    {"no such field", [](auto& d) { d.Indexes[1].FieldNumbers[0] = 4; }, VUZODE_INVALIDIDXDESC},
    {"BLOB in a key", [](auto& d) { d.Indexes[1].FieldNumbers[0] = 3; },
     VUZODE_SEARCHCOLREQD, "NOTE|BYNAME"},
    {"secondary without fields", [](auto& d) { d.Indexes[1].FieldNumbers[0] = 0; },
     VUZODE_INVALIDKEY},
    {"no primary key", [](auto& d) { d.Indexes[0] = MakeIndexDefinition("", {}, true); }, 0},
    {"unique key 522", KeyOf({250, 250, 16}, true), 0},
    {"unique key 523", KeyOf({250, 250, 17}, true), VUZODE_INVALIDKEY},
    {"non-unique key 518 + 4", KeyOf({250, 250, 12}, false), 0},
    {"non-unique key 519 + 4", KeyOf({250, 250, 13}, false), VUZODE_INVALIDKEY, "|BIG"},
    {"BCD counts 8 in a key", KeyOf({250, 250, 7}, true, true), 0},
    {"BCD key 523", KeyOf({250, 250, 8}, true, true), VUZODE_INVALIDKEY},
    {"text index on an integer", [](auto& d) { d.TextIndex.FieldNumbers[0] = 1; },
     VUZODE_SEARCHCOLREQD, "ID|"},
    {"text index on string and memo", [](auto& d) { d.TextIndex.FieldNumbers = {2, 3}; }, 0},
    {"keys, then text index",
     [](auto& d) { d.TextIndex.FieldNumbers[0] = 1, d.Indexes[1].Name = "1X"; },
     VUZODE_INVALIDINDEXNAME},
  };
  // clang-format on

  engine_test::TScratchFolder folder;
  // One session and directory serve every row, so each row uses its own table name.
  TDataSession session;
  TDataDirectory& directory = session.OpenDirectory("data", folder.Path());
  int number = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    // Distinct names T0, T1 and so on keep an accepted row's files from making the next row fail
    // with VUZODE_TABLEEXISTS.
    const std::string name = "T" + std::to_string(number++);
    TTableDefinition definition = engine_test::PeopleDefinition(true);
    row.Change(definition);
    // Counted before the create, so that a refused definition can be shown to add no file, not
    // even a partial one.
    const size_t filesBefore = folder.Files().size();
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    // Creating without exclusive access is refused with VUZODE_NEEDEXCLACCESS, which would hide
    // the definition check this test is after.
    cursor.SetExclusive(true);
    uint16_t code = 0;
    try {
      cursor.CreateTable(definition, false);
    } catch (const EVUZODEEngineError& e) {
      code = e.EngineCode();
      EXPECT_EQ(e.ContextTable(), name);
      // Messages name the folder as the system writes paths.
      std::string folder = directory.Path();
      std::replace(folder.begin(), folder.end(), '\\', '/');
      EXPECT_EQ(e.ContextDatabase(), folder);
      // Rows with no expected context check only the code, the table and the database.
      if (*row.Context != '\0') {
        EXPECT_EQ(e.ContextField() + "|" + e.ContextIndex(), row.Context);
      }
    }
    EXPECT_EQ(code, row.Code);
    // Whether or not CreateTable succeeds, it leaves no table registered as open in the directory.
    EXPECT_TRUE(directory.Tables().empty());
    // A refused definition must leave the folder's file count unchanged, and there is no table to
    // open.
    if (code != 0) {
      EXPECT_EQ(folder.Files().size(), filesBefore);
      continue;
    }
    // An accepted definition writes at least the data and index files under the row's name.
    EXPECT_TRUE(folder.Has(name + ".DAT") && folder.Has(name + ".IDX"));
    // The index file takes the key lengths the check computed.
    if (definition.Encrypted) session.AddPassword(std::string(15, 'p'));
    // Opening reads back the files just written, so an index file built with wrong key lengths
    // would fail here.
    EXPECT_NO_THROW(cursor.OpenCursor());
  }
}

}  // namespace
