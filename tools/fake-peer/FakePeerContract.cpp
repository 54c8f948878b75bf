/*
 * Checks a request against what a peer's contract allows, in two separate halves: the JSON body
 * and the header lines. ContractBreach walks the body's keys, finds the rule for each and lets
 * HasType judge the value, then calls itself on the objects of an object list with that rule's
 * items. CarriesIdentity and HeaderValue scan the header lines in the order they came. The
 * functions work on their arguments alone and keep no state between calls.
 */
#include "tools/fake-peer/FakePeerContract.h"

#include <algorithm>
#include <cctype>

namespace velmar::fake {

// The sizes are compared first because std::equal takes its length from a alone and would read
// past the end of a shorter b.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

namespace {

bool HasType(const ordered_json& v, KeyType type) {
  switch (type) {
    case KeyType::kText:
      return v.is_string();
    case KeyType::kInteger:
      // A JSON 1.0 is a float to the parser, so it fails here just as the text "1" does.
      return v.is_number_integer();
    case KeyType::kTextList:
      // all_of holds for an empty array, so [] passes for either list type.
      return v.is_array() && std::all_of(v.begin(), v.end(), [](auto& e) { return e.is_string(); });
    case KeyType::kObjectList:
      return v.is_array() && std::all_of(v.begin(), v.end(), [](auto& e) { return e.is_object(); });
  }
  return false;
}

const char* TypeName(KeyType type) {
  switch (type) {
    case KeyType::kText:
      return "a text";
    case KeyType::kInteger:
      return "an integer";
    case KeyType::kTextList:
      return "an array of texts";
    case KeyType::kObjectList:
      return "an array of objects";
  }
  return "";
}

}  // namespace

std::vector<KeyRule> Texts(std::initializer_list<const char*> keys) {
  std::vector<KeyRule> rules;
  for (const char* k : keys) rules.push_back({k});
  return rules;
}

std::vector<KeyRule> PageQuery(const char* number, const char* size,
                               std::initializer_list<const char*> filters) {
  std::vector<KeyRule> rules = {{number, KeyType::kInteger}, {size, KeyType::kInteger}};
  for (const char* k : filters) rules.push_back({k});
  return rules;
}

// Only keys that are present are judged: a missing key is no breach, and a null body has no keys
// and passes.
std::string ContractBreach(const ordered_json& body, const std::vector<KeyRule>& rules) {
  for (auto it = body.begin(); it != body.end(); ++it) {
    auto rule = std::find_if(rules.begin(), rules.end(),
                             [&](const KeyRule& r) { return r.key == it.key(); });
    if (rule == rules.end()) return "unknown key " + it.key();
    if (!HasType(*it, rule->type)) return it.key() + " must be " + TypeName(rule->type);
    if (rule->type != KeyType::kObjectList) continue;
    for (size_t i = 0; i < it->size(); ++i) {
      // The index counts from 0 and prefixes add up with depth: a stray key x in the second object
      // of "rows" reads "rows[1]: unknown key x".
      std::string why = ContractBreach((*it)[i], rule->items);
      if (!why.empty()) return it.key() + "[" + std::to_string(i) + "]: " + why;
    }
  }
  return {};
}

bool CarriesIdentity(const HeaderLines& headers, std::initializer_list<const char*> names,
                     const std::string& value) {
  if (value.empty()) return false;
  for (const char* name : names) {
    bool present = false;
    for (const auto& [n, v] : headers) {
      if (!EqualNoCase(n, name)) continue;
      // One line with another value fails the whole check, even after a line that was right.
      if (v != value) return false;
      present |= n == name;
    }
    if (!present) return false;
  }
  return true;
}

std::string HeaderValue(const HeaderLines& headers, const char* name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

}  // namespace velmar::fake
