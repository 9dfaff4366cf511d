// The shell's remote database argument: vuzode://USER@HOST[:PORT]/DATABASE. HOST is a name or
// an IPv4 address (dotted decimal); PORT defaults to 12005. The password is never part of it.
#pragma once

#include <string>

struct TRemoteDatabase;

namespace vuzode {

// Whether text is meant as a remote database (starts with "vuzode://").
bool IsRemoteLocation(const std::string& text);
// Fills remote's host or address, port, user and database from text; answers false with a
// message in error when text is not of the form above.
bool ParseRemoteLocation(const std::string& text, TRemoteDatabase& remote, std::string& error);

}  // namespace vuzode
