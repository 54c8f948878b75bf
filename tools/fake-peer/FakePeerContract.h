#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// The JSON type a peer's contract gives a request key.
enum class KeyType {
  kText,        // a JSON string
  kInteger,     // a JSON integer (page numbers and sizes)
  kTextList,    // an array of strings
  kObjectList,  // an array of objects, each keeping to the rule's items
};

struct KeyRule {
  KeyRule(std::string k, KeyType t = KeyType::kText, std::vector<KeyRule> i = {})
      : key(std::move(k)), type(t), items(std::move(i)) {}

  std::string key;
  KeyType type;
  std::vector<KeyRule> items;  // the keys of each object of a kObjectList
};

// The keys a peer takes on each of its paths (the path without a leading "/").
using Contract = std::map<std::string, std::vector<KeyRule>>;

// Text keys, as most of a contract's keys are.
std::vector<KeyRule> Texts(std::initializer_list<const char*> keys);
// Page keys (integers) first, then text keys.
std::vector<KeyRule> PageQuery(const char* number, const char* size,
                               std::initializer_list<const char*> filters);

// Why body does not keep to rules: the first key the contract does not name,
// or whose value has another type ("unknown key x", "x must be ..."); empty
// when it keeps to them. A real peer refuses such a request: a misspelt
// filter must not widen a query until it "finds" a record.
std::string ContractBreach(const ordered_json& body, const std::vector<KeyRule>& rules);

// True when headers hold a line for each of names, spelt exactly so, and
// every line whose name matches one of them without regard to case carries
// value; value empty is never carried.
bool CarriesIdentity(const HeaderLines& headers, std::initializer_list<const char*> names,
                     const std::string& value);

// The value of the first line spelt exactly name; empty when there is none.
std::string HeaderValue(const HeaderLines& headers, const char* name);

// ASCII letters compared without case, as peers compare header names and codes.
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace velmar::fake
