// The running subtree counts of internal pages: after any sequence of the operations that
// add, remove, move, recount or load cells, CountBefore and ChildAtRank answer as sums over
// the cells do, whether they add up the counts (the first question after a change) or read
// the running sums. A page that kept sums from before a change would place ranks in the
// wrong child.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "db/storage/index/page.h"

namespace {

constexpr TPageFormat kFormat{8, false, false, kCompressNone};

// CountBefore and ChildAtRank against sums taken cell by cell. The first question after a
// change is answered by adding up the counts, the later ones from the running sums: the first
// question here is a descent by rank to the middle of the page, or on odd steps a count
// before the middle cell; then every count and every place.
void ExpectCountsAgree(const TPage& page, int step) {
  std::vector<int64_t> model(1, 0);
  for (int i = 0; i < page.Count(); ++i) model.push_back(model.back() + page.SubtreeCount(i));
  // On odd steps the first question is a count before the middle cell.
  if (step % 2 == 1) {
    ASSERT_EQ(page.CountBefore(page.Count() / 2), model[page.Count() / 2]) << "step " << step;
  }
  int64_t middle = model.back() / 2;
  const int child = page.ChildAtRank(middle);
  if (model.back() == 0) {
    ASSERT_EQ(child, page.Count()) << "step " << step;
  } else {
    ASSERT_TRUE(model[child] <= model.back() / 2 && model.back() / 2 < model[child + 1]);
    ASSERT_EQ(middle, model.back() / 2 - model[child]) << "step " << step;
  }
  for (int i = 0; i <= page.Count(); ++i) {
    ASSERT_EQ(page.CountBefore(i), model[i]) << "step " << step << " cell " << i;
    if (i == page.Count()) break;
    for (int64_t within : {int64_t{0}, int64_t{page.SubtreeCount(i)} - 1}) {
      if (within < 0 || within >= page.SubtreeCount(i)) continue;
      int64_t rank = model[i] + within;
      ASSERT_EQ(page.ChildAtRank(rank), i) << "step " << step;
      ASSERT_EQ(rank, within) << "step " << step;
    }
  }
  int64_t past = model.back();
  EXPECT_EQ(page.ChildAtRank(past), page.Count()) << "step " << step;
}

TEST(PageCounts, RunningCountsFollowEveryChangeOfThePage) {
  std::mt19937 random(7);
  TPage page, other;
  page.Reset(1, 0, kFormat);
  other.Reset(2, 0, kFormat);
  page.Type = other.Type = kPageInternal;
  std::array<uint8_t, 8> key{};
  for (int step = 0; step < 3000; ++step) {
    // Counts of 0 too: an empty subtree is skipped by a descent.
    const auto count = static_cast<int32_t>(random() % 5 == 0 ? 0 : random() % 1000);
    const int n = page.Count();
    switch (random() % 7) {
      case 0:
      case 1:
        if (n < 200) page.InsertCell(static_cast<int>(random() % (n + 1)), key.data(), 3, count);
        break;
      case 2:
        if (n > 0) page.RemoveCell(static_cast<int>(random() % n));
        break;
      case 3:
        if (n > 0) page.SetSubtreeCount(static_cast<int>(random() % n), count);
        break;
      case 4: {
        const std::vector<int> positions = {0, n / 2, n - 1};
        if (n >= 3) page.RemoveCells(positions.data(), 3);
        break;
      }
      case 5: {
        // Cells leave for the other page and come back, at its head or its tail.
        const int moved = n > 0 ? static_cast<int>(random() % n) : 0;
        page.MoveTailTo(other, moved);
        ExpectCountsAgree(page, step);
        ExpectCountsAgree(other, step);
        if (random() % 2 == 0) {
          other.MoveHeadTo(page, moved);
        } else {
          other.MoveTailTo(page, moved);
        }
        break;
      }
      default: {
        // The page takes another page's image, as a page read from the file.
        TPage source;
        source.Reset(3, 0, kFormat);
        source.Type = kPageInternal;
        for (int i = 0; i < 1 + static_cast<int>(random() % 50); ++i)
          source.InsertCell(i, key.data(), 3, static_cast<int32_t>(random() % 1000));
        std::vector<uint8_t> image(4096);
        ASSERT_TRUE(source.Store(image.data()));
        ASSERT_TRUE(page.Load(image.data()));
        break;
      }
    }
    ExpectCountsAgree(page, step);
  }
}

}  // namespace
