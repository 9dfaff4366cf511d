// Table file names (see the header).
#include "db/engine/session/table_file_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "db/storage/names.h"
#include "platform/os/path.h"

// Blanks are what std::isspace accepts; the cast keeps a negative char out of it. Example: "
// T1\t" gives "T1", and all-blank text gives "".
std::string TrimmedText(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return std::string(text.substr(first, last - first));
}

bool SameTableName(std::string_view a, std::string_view b) {
  const std::string x = TrimmedText(a);
  const std::string y = TrimmedText(b);
  return SameNameIgnoringCase(x, y);
}

std::string TableFileName(std::string_view tableName, std::string_view extension) {
  std::string name = TrimmedText(tableName);
  // Example with kIndexExtension: " orders.dat " gives "orders.IDX", but "orders.db" gives
  // "orders.db.IDX". A name that is exactly ".DAT" becomes the bare extension.
  if (name.size() >= kDataExtension.size() &&
      SameTableName(std::string_view(name).substr(name.size() - kDataExtension.size()),
                    kDataExtension)) {
    name.resize(name.size() - kDataExtension.size());
  }
  name += extension;
  return name;
}

std::string DirectoryPathOf(std::string_view folder) {
  std::string path = TrimmedText(folder);
  // Either separator counts as trailing: "C:/data/" stays as is, and "C:\data" gets a backslash.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

bool HasPath(std::string_view name) {
  return name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos;
}

std::vector<std::string> TableNamesInFolder(std::string_view folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;  // the in-memory database has no folder
  // With the error_code form, an unreadable or missing folder does not throw; the iterator is
  // empty and no names result.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::NormalizeFileName(folder), error)) {
    const std::string file = entry.path().filename().string();
    // The file must be longer than the extension, so a file named just ".dat" is skipped. The
    // suffix test ignores case, so "a.Dat" yields "a".
    if (file.size() > kDataExtension.size() &&
        SameTableName(std::string_view(file).substr(file.size() - kDataExtension.size()),
                      kDataExtension))
      names.push_back(file.substr(0, file.size() - kDataExtension.size()));
  }
  // This makes an ASCII-only uppercase copy as the sort key. Example: "beta" and "Alpha" compare
  // as "BETA" and "ALPHA", so Alpha comes first.
  const auto upper = [](std::string text) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
  };
  // Names differing only in case compare equal, and std::sort does not keep their order.
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
  return names;
}
