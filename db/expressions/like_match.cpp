// LIKE with a single backtrack point (the last "%" passed), see like_match.h.
#include "db/expressions/like_match.h"

#include "db/storage/locale/locale_compare.h"

bool LikeMatches(std::string_view s, std::string_view p, uint16_t languageId, uint16_t sortId) {
  size_t si = 0, pi = 0;
  size_t starPattern = std::string_view::npos, starSubject = 0;
  while (true) {
    // A pattern that ends here in one "%" matches whatever subject is left.
    if (p.substr(pi) == "%") return true;
    if (si == s.size() && pi == p.size()) return true;
    // Only the most recent "%" is remembered, with the subject position it started at.
    if (pi < p.size() && p[pi] == '%') {
      starPattern = pi;
      starSubject = si;
      ++pi;
      continue;
    }
    if (si < s.size() && pi < p.size() &&
        (p[pi] == '_' || p[pi] == s[si] ||
         (languageId != 0 && LocaleCompareChar(languageId, sortId, p[pi], s[si]) == 0))) {
      ++si;
      ++pi;
      continue;
    }
    // On a mismatch the last "%" absorbs one more subject character and matching resumes after it;
    // e.g. "abc" against "a%c" fails c against b, then retries with si 2 and matches.
    if (starPattern == std::string_view::npos || starSubject >= s.size()) return false;
    pi = starPattern + 1;
    si = ++starSubject;
  }
}
