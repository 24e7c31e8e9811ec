#pragma once
// DOS file names: the 8.3 form, the aliases that host names get, and DOS wildcard patterns.
// Names are code page 437 texts.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ASCII a to z upper-cased, as DOS upper-cases file names.
std::string UpperCaseName(std::string_view name);
// True when the names are the same with ASCII a to z taken as capitals, as DOS compares names.
bool SameName(std::string_view a, std::string_view b);
// True when the name, upper-cased, is a valid 8.3 name: one to eight characters, optionally a
// dot and one to three more, none of them a blank, a control character or one of "*+,/:;<=>?[\]|.
bool IsShortName(std::string_view name);
// The 8.3 names of the host names of one directory (UTF-8, in any order): a valid 8.3 name
// upper-cased, otherwise an alias "BASIS~N.EXT" numbered in name order. The same names always
// give the same aliases, and no two are alike.
std::vector<std::string> ShortNames(const std::vector<std::string_view>& hostNames);
// The code page 437 form of a UTF-8 host name; characters that code page 437 lacks, and bytes
// that are not UTF-8, become "_".
std::string HostNameToCp437(std::string_view hostName);
// True when the 8.3 name matches the DOS pattern ("*.*", "*.CAT", "A?C.*"), without regard to case.
bool MatchesPattern(std::string_view name, std::string_view pattern);
// True when the DOS pattern matches every name, as "*.*" and "????????.???" do.
bool MatchesEveryName(std::string_view pattern);

}  // namespace platform
