// The parameter buffer of a statement (see the header).
#include "db/sql/statements/parameter_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

void LayOutParameters(std::vector<TParameterBytes>& parameters, size_t size,
                      std::vector<FieldDescriptor>& descriptors, std::vector<uint8_t>& values,
                      std::deque<std::string>& blobs) {
  descriptors.clear();
  // Zero-filled, so every byte a parameter does not write reads as 0, including the value bytes of
  // one without a value.
  values.assign(size, 0);
  blobs.clear();
  for (TParameterBytes& p : parameters) {
    uint8_t* at = values.data() + p.Descriptor.Offset;
    at[0] = p.HasValue ? 1 : 0;
    if (p.Descriptor.Type == kFieldBlob) {
      // The address is taken only after the move, from the deque's own copy; later push_backs
      // leave that copy in place.
      blobs.push_back(std::move(p.Bytes));
      const std::string& kept = blobs.back();
      const uint32_t length = static_cast<uint32_t>(kept.size());
      const uint8_t* content = reinterpret_cast<const uint8_t*>(kept.data());
      // The length goes to bytes 1 to 4 in host byte order, and the content pointer to the bytes
      // from 5 on; memcpy because neither position is aligned.
      std::memcpy(at + 1, &length, 4);
      std::memcpy(at + 5, &content, sizeof content);
    } else {
      // Longer bytes are cut to StoredLength; shorter ones keep the zeros after them.
      std::memcpy(at + 1, p.Bytes.data(),
                  std::min<size_t>(p.Bytes.size(), p.Descriptor.StoredLength));
    }
    descriptors.push_back(std::move(p.Descriptor));
  }
}
