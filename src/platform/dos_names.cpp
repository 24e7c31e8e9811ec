#include "platform/dos_names.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.hpp"

namespace platform {
namespace {

bool IsNameCharacter(unsigned char c) {
  if (c <= ' ') return false;
  constexpr std::string_view kForbidden = "\"*+,./:;<=>?[\\]|";
  return kForbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

// The code page 437 form of a host name; `exact` says whether every character survived.
std::string ConvertedName(std::string_view hostName, bool& exact) {
  std::string out;
  out.reserve(hostName.size());
  exact = true;
  std::size_t pos = 0;
  while (pos < hostName.size()) {
    const auto lead = static_cast<unsigned char>(hostName[pos]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    // A sequence that is not UTF-8 turns into one "_" per byte.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    bool wellFormed = length > 1 && pos + length <= hostName.size();
    for (std::size_t i = 1; wellFormed && i < length; ++i)
      wellFormed = (static_cast<unsigned char>(hostName[pos + i]) & 0xC0) == 0x80;
    int code = -1;
    if (wellFormed) {
      std::size_t at = pos;
      code = UnicodeToCp437(DecodeUtf8(hostName, at));
      pos += length;
    } else {
      ++pos;
    }
    if (code < 0x80) {
      exact = false;
      out += '_';
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

// The characters of an alias's basis or extension: upper case, blanks and dots dropped, the
// characters an 8.3 name may not hold as "_".
std::string AliasPart(std::string_view text, std::size_t length) {
  std::string out;
  for (char c : text) {
    if (out.size() == length) break;
    if (c == ' ' || c == '.') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += IsNameCharacter(static_cast<unsigned char>(c)) ? c : '_';
  }
  return out;
}

// The 11-character FCB form of a name or pattern: base padded to 8, extension to 3; in a
// pattern, "*" fills the rest of its part with "?".
std::string FcbForm(std::string_view text) {
  std::string_view base = text, extension;
  const std::size_t dot = text.rfind('.');
  if (dot != std::string_view::npos && text.find_first_not_of('.') != std::string_view::npos) {
    base = text.substr(0, dot);
    extension = text.substr(dot + 1);
  }
  std::string out;
  const auto fill = [&out](std::string_view part, std::size_t width) {
    const std::size_t start = out.size();
    for (char c : part) {
      if (out.size() - start == width) break;
      if (c == '*') {
        out.append(width - (out.size() - start), '?');
        break;
      }
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out.append(width - (out.size() - start), ' ');
  };
  fill(base, 8);
  fill(extension, 3);
  return out;
}

// The 8.3 names of host names that are all valid 8.3 names in ASCII, none two alike in upper
// case, as most directories are: each is its own name upper-cased. Empty otherwise.
std::vector<std::string> OwnShortNames(const std::vector<std::string_view>& hostNames) {
  std::vector<std::string> own;
  own.reserve(hostNames.size());
  bool anyLower = false;
  for (std::string_view name : hostNames) {
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
        !IsShortName(name))
      return {};
    anyLower = anyLower || std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    own.push_back(UpperCaseName(name));
  }
  // Distinct names without lower case stay distinct; otherwise two may meet in upper case.
  if (anyLower) {
    std::vector<std::string_view> sorted(own.begin(), own.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return {};
  }
  return own;
}

}  // namespace

std::string UpperCaseName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

bool IsShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  for (std::string_view part : {base, extension})
    for (char c : part)
      if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string HostNameToCp437(std::string_view hostName) {
  bool exact = true;
  return ConvertedName(hostName, exact);
}

std::vector<std::string> ShortNames(const std::vector<std::string_view>& hostNames) {
  if (std::vector<std::string> own = OwnShortNames(hostNames); own.size() == hostNames.size()) return own;
  std::vector<std::size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The names of a directory table come sorted already.
  const auto byName = [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; };
  if (!std::is_sorted(order.begin(), order.end(), byName)) std::sort(order.begin(), order.end(), byName);
  std::vector<std::string> shortNames(hostNames.size());
  std::vector<std::string> converted(hostNames.size());
  std::unordered_set<std::string> taken;
  taken.reserve(hostNames.size() * 2);
  // Valid 8.3 names keep their own name first, so that an alias never takes it from them.
  for (std::size_t i : order) {
    bool exact = true;
    converted[i] = ConvertedName(hostNames[i], exact);
    if (!exact || !IsShortName(converted[i])) continue;
    std::string upper = UpperCaseName(converted[i]);
    if (taken.insert(upper).second) shortNames[i] = std::move(upper);
  }
  // The next number to try for each basis and extension keeps the numbering linear.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (std::size_t i : order) {
    if (!shortNames[i].empty()) continue;
    std::string_view name = converted[i];
    name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
    const std::size_t dot = name.rfind('.');
    std::string basis = AliasPart(name.substr(0, dot), 6);
    const std::string extension = dot == std::string_view::npos ? std::string() : AliasPart(name.substr(dot + 1), 3);
    if (basis.empty()) basis.push_back('_');
    std::string key = basis;
    key.append(1, '.').append(extension);
    unsigned& number = nextNumber[key];
    for (;;) {
      if (number < 1) number = 1;
      const std::string digits = std::to_string(number++);
      std::string alias = basis.substr(0, 7 - std::min<std::size_t>(digits.size(), 7));
      alias.append(1, '~').append(digits);
      if (!extension.empty()) alias.append(1, '.').append(extension);
      if (taken.insert(alias).second || number > 9999999) {
        shortNames[i] = std::move(alias);
        break;
      }
    }
  }
  return shortNames;
}

bool MatchesEveryName(std::string_view pattern) { return FcbForm(pattern).find_first_not_of('?') == std::string::npos; }

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  const std::string patternForm = FcbForm(pattern);
  if (patternForm.find_first_not_of('?') == std::string::npos) return true;
  const std::string nameForm = FcbForm(name);
  for (std::size_t i = 0; i < 11; ++i)
    if (patternForm[i] != '?' && patternForm[i] != nameForm[i]) return false;
  return true;
}

}  // namespace platform
