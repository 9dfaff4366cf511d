// The buffer TQueryStatement::BindParameters reads, laid out from parameters already converted
// to their stored bytes: per parameter a has-value byte (1: a value follows), then the value
// cut to its stored length, or for a BLOB a uint32 length and the address of the bytes.
//
// Invariant: the BLOB addresses stay valid while blobs lives (a deque never moves what it
// holds).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "db/storage/data/field_types.h"

// One parameter: its descriptor (Offset: where its has-value byte lies), whether it has a value,
// and its bytes (a BLOB's content, else the stored value).
struct TParameterBytes {
  FieldDescriptor Descriptor;
  bool HasValue = false;
  std::string Bytes;
};

// Fills values (size bytes) and descriptors from parameters, whose offsets are set; the BLOB
// contents move into blobs, which values then points at. Both outputs are replaced.
void LayOutParameters(std::vector<TParameterBytes>& parameters, size_t size,
                      std::vector<FieldDescriptor>& descriptors, std::vector<uint8_t>& values,
                      std::deque<std::string>& blobs);
