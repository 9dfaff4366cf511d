// TVUZODEDataSet::CreateBlobStream: a data set's BLOB field as a stream (vuzode_blob_stream.h).
#include "db/components/vuzode_blob_stream.h"
#include "db/components/vuzode_data_set.h"

std::unique_ptr<TVUZODEBlobStream> TVUZODEDataSet::CreateBlobStream(platform::TField& field,
                                                                    TBlobStreamMode mode) {
  return std::make_unique<TVUZODEBlobStream>(field, mode);
}
