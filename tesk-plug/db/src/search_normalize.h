#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tesk::db {

class Database;

// Folds text to the form the index compares: ASCII letters and digits in
// lower case, other ASCII dropped, non-ASCII bytes kept as they are.
std::string normalizeForSearch(std::string_view text);

// Splits at ASCII white space, folds each word and keeps the non-empty ones.
std::vector<std::string> splitAndNormalizeTerms(std::string_view text);

// Registers "tesk_norm" (deterministic, one argument) on the connection.
bool registerNormFunction(Database& db);

} // namespace tesk::db
