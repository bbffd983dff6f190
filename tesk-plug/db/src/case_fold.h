#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tesk::db {

// Letter case as folders that ignore it may compare names. exFAT, FAT and
// NTFS (and so an SMB share of it) each compare names through a table of
// capitals; Unicode's case folding is another such rule. Each folds one
// letter to one letter, and only letters that Unicode relates by case: é and
// É, or σ, ς and Σ. The key below takes every letter to one stand-in for all
// the letters it is related to by case in any of these ways, so that two
// names that such a folder may take for one have the same key; some with the
// same key (i and ı, k and the Kelvin sign) are one name in some of these
// folders only. A name is bytes: what is no UTF-8 stands for itself.
std::u32string caseFoldKey(std::string_view name);

// True when both names have the same caseFoldKey.
bool mayBeOneName(std::string_view a, std::string_view b);

// True when every byte of `text` is ASCII.
bool isAscii(std::string_view text);

// The letters beyond ASCII that fold onto the ASCII letter `letter` (ı and İ
// onto i, ſ onto s, the Kelvin sign onto k), in UTF-8; empty for most.
std::vector<std::string> twinsBeyondAscii(char letter);

} // namespace tesk::db
