#pragma once
#include <string>
#include <string_view>

namespace velmar {

// True when a goods unit text means kilograms: "kg" in any case or "公斤",
// blanks around it ignored. Every conversion of goods weights asks this.
bool IsKilogramUnit(std::string_view unit);

// The trimmed weight text of a goods line in tonnes: "0" when empty; in
// kilograms (IsKilogramUnit) the number (0 when it is not one) times 0.001
// with up to seven decimals; in any other unit the trimmed text as it is.
std::string GoodsWeightInTonnes(std::string_view weight, std::string_view unit);

}  // namespace velmar
