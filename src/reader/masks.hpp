#pragma once
// DOS-style wildcard masks over whole names ("*.*" needs a dot), and the include and exclude
// lists of the settings.

#include <array>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace reader {

// True when the text matches the pattern. A "*" takes the first occurrence of the literal run
// after it and never tries a later one; case counts.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// The two lists and their switches, as the settings hold them.
struct MaskLists {
  const std::array<std::string, settings::kMasks>& includeMasks;
  const std::array<std::string, settings::kMasks>& excludeMasks;
  bool includeActive;
  bool excludeActive;
};

// True when the name (cut to 12 characters) is accepted by the lists in force.
bool PassesMasks(std::string_view name, const MaskLists& lists);
// The test against the masks of the settings.
bool PassesMasks(std::string_view name);
// The archive readers' own test, over fixed lists that accept every member.
bool PassesMemberMasks(std::string_view name);

}  // namespace reader
