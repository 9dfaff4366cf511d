// The rows the cursor and component benchmarks fill their tables with: key k gives the same
// row on every run and in every benchmark (A, S and F come from a mix of the key).
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

inline constexpr size_t kRowStringLength = 20;

struct TRow {
  int32_t K = 0;
  int32_t A = 0;
  char S[kRowStringLength + 1] = {};
  double F = 0;
};

inline TRow RowOf(int32_t k) {
  uint64_t x = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  TRow row;
  row.K = k;
  row.A = static_cast<int32_t>(x % 2000000001ull) - 1000000000;
  uint64_t letters = x;
  for (size_t i = 0; i < kRowStringLength; ++i) {
    if (i % 12 == 0) letters = x * (i + 3) + (x >> 17);
    row.S[i] = static_cast<char>('a' + letters % 26);
    letters /= 26;
  }
  row.F = static_cast<double>(x >> 40) / 64.0;
  return row;
}

}  // namespace bench
