// Where a new filter goes in a cursor's list of filters. Invariant: every filter that runs
// after the others stands behind every filter that does not; among each kind the list keeps
// the order in which they were added.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "db/engine/filter/filter.h"

// Adds filter to filters at its place and answers it.
inline TFilter* PlaceFilter(std::vector<std::unique_ptr<TFilter>>& filters,
                            std::unique_ptr<TFilter> filter) {
  TFilter* added = filter.get();
  if (filter->AfterOthers) {
    filters.push_back(std::move(filter));
  } else {
    const auto at = std::find_if(filters.begin(), filters.end(),
                                 [](const std::unique_ptr<TFilter>& f) { return f->AfterOthers; });
    filters.insert(at, std::move(filter));
  }
  return added;
}
