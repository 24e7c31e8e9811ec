/*
 * Decides whether a file name is wanted. WildcardMatch compares one mask with one name in a single
 * pass without backtracking, AnyMaskMatches applies it to a list, and PassesMasks combines the
 * exclude and include lists according to their switches. The two shorter tests only supply the
 * lists: the current settings, or fixed ones for archive members.
 */
#include "reader/masks.hpp"

#include <cstdint>

#include "shell/text_utils.hpp"

namespace reader {

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  const std::size_t m = pattern.size(), n = text.size();
  std::size_t p = 0, t = 0;  // from 0 here
  bool ok = true;
  while (p < m && t < n && ok) {
    if (pattern[p] == '*') {
      // k is the length of the literal run up to the next wildcard. With "*.*" on "README.TXT" the
      // run "." is found at 6, so t becomes 7 and p 2, and the last "*" takes the remaining 3.
      std::size_t k = 0;
      while (p + 1 + k < m && pattern[p + 1 + k] != '*' && pattern[p + 1 + k] != '?') ++k;
      std::size_t r;
      if (k > 0) {
        const std::string_view rest = text.substr(t);
        const int found = shell::SearchBytes(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                             static_cast<std::uint16_t>(rest.size()),
                                             reinterpret_cast<const std::uint8_t*>(pattern.data() + p + 1),
                                             static_cast<std::uint16_t>(k));
        if (found < 0) {
          ok = false;
          break;
        }
        r = static_cast<std::size_t>(found);
      } else if (p + 1 < m) {
        // Another wildcard follows directly, so this star takes nothing: "*?" matches "A" but not
        // "AB".
        r = 0;
      } else {
        r = n - t;
      }
      t += r + k;
      p += k + 1;
    } else if (pattern[p] == '?' || pattern[p] == text[t]) {
      ++p;
      ++t;
    } else {
      ok = false;
    }
  }
  if (ok)
    while (p < m && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return ok && p >= m && t >= n;
}

namespace {

// True when one of the non-empty masks matches the name.
bool AnyMaskMatches(const std::array<std::string, settings::kMasks>& masks, std::string_view name) {
  for (const std::string& mask : masks)
    if (!mask.empty() && WildcardMatch(mask, name)) return true;
  return false;
}

}  // namespace

bool PassesMasks(std::string_view name, const MaskLists& lists) {
  name = name.substr(0, 12);
  // With both switches off the name passes; with both on the include result replaces the exclude
  // one.
  bool result = true;
  if (lists.excludeActive) result = !AnyMaskMatches(lists.excludeMasks, name);
  if (lists.includeActive) result = AnyMaskMatches(lists.includeMasks, name);
  return result;
}

bool PassesMasks(std::string_view name) {
  const settings::SettingsRecord& s = settings::Settings;
  return PassesMasks(name, MaskLists{s.includeMasks, s.excludeMasks, s.includeActive, s.excludeActive});
}

bool PassesMemberMasks(std::string_view name) {
  static const std::string blanks(settings::kMaskLength, ' ');
  static const std::array<std::string, settings::kMasks> include = {"*.COM", "*.EXE", "*.TXT", "*.DOC", "*.ARC",
                                                                    "*.ZIP", "*.LZH", blanks, blanks};
  static const std::array<std::string, settings::kMasks> exclude = {blanks, blanks, blanks, blanks, blanks,
                                                                    blanks, blanks, blanks, blanks};
  // Both switches are off, so PassesMasks returns its starting value and consults neither list.
  return PassesMasks(name, MaskLists{include, exclude, false, false});
}

}  // namespace reader
