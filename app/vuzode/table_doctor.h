// The shell's table repairs (the check itself is TFolderDatabase::CheckTable).
//
// RepairShellTable opens the table exclusively, copies its index file to the backup name
// (.IBK), rebuilds every index and the text index from the records and checks the table
// again. The backup is deleted only when the table then checks sound; when the rebuild fails
// the index file comes back from it. Damage the rebuild cannot mend (in the data or BLOB
// file) is reported as such, and the backup stays. An index file that cannot even be opened
// (its header is damaged) is moved to the backup name and the engine makes a new one from the
// records: the records become readable again, but the index definitions that only the damaged
// header held are lost, which the report says.
#pragma once

#include <string>
#include <vector>

class TDataDirectory;

namespace vuzode {

struct TRepairReport {
  bool Sound = false;                  // the table checks sound afterwards
  std::vector<std::string> Remaining;  // problems the rebuild did not mend
  std::vector<std::string> Notes;      // what was done, for the user
};

// folder is where the table's files are (for moving a damaged index file aside).
TRepairReport RepairShellTable(TDataDirectory& directory, const std::string& folder,
                               const std::string& table);

}  // namespace vuzode
