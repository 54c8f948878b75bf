// The README's map of units to files, held against the forms in the tree: a
// form that exists has its files named, and none is called missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace velmar {
namespace {

std::filesystem::path Source() { return std::getenv("VELMAR_SOURCE_DIR"); }

// Stems of the form units' headers (UFrmVersion, UFrmVersion_Rules, ...).
std::vector<std::string> FormStems() {
  std::vector<std::string> stems;
  for (const auto& e : std::filesystem::directory_iterator(Source() / "kiosk/forms")) {
    const std::string stem = e.path().stem().string();
    if (e.path().extension() == ".h" && stem.rfind("UFrm", 0) == 0) stems.push_back(stem);
  }
  std::sort(stems.begin(), stems.end());
  return stems;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// True when the README names the stem's files: "STEM.*", or a prefix of it
// up to an underscore as "PREFIX_*".
bool Named(const std::string& readme, const std::string& stem) {
  if (readme.find(stem + ".*") != std::string::npos) return true;
  for (size_t u = stem.find('_'); u != std::string::npos; u = stem.find('_', u + 1))
    if (readme.find(stem.substr(0, u) + "_*") != std::string::npos) return true;
  return false;
}

TEST(FormsReadme, EveryFormInTheTreeHasItsFilesNamedAndNoneIsCalledMissing) {
  const std::string readme = test::ReadFile(Source() / "README.md");
  ASSERT_FALSE(readme.empty());
  const std::vector<std::string> stems = FormStems();
  ASSERT_GT(stems.size(), 10u);
  // What the README says is not there yet, up to the paragraph's end; its
  // names compared without case ("UFrmNfc" is UFrmNFC).
  std::string missing;
  if (const size_t at = readme.find("Not in the tree yet"); at != std::string::npos)
    missing = Lower(readme.substr(at, readme.find("\n\n", at) - at));
  for (const std::string& stem : stems) {
    EXPECT_TRUE(Named(readme, stem)) << stem;
    for (const std::string& name : {stem, stem.substr(0, stem.find('_'))})
      EXPECT_EQ(missing.find(Lower(name) + "`"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace velmar
