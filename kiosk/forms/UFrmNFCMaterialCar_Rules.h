#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"

namespace velmar {

inline constexpr std::string_view kPlacesFailedText = "内转卸载地 获取失败";

// One unloading place of the goods-binding form, with its goods once fetched.
struct PlaceTile {
  TITBaseInLoadGood place;
  std::string shortName;
  bool goodsFetched = false;
  std::string goodsId, goodsName;
};

// The goods-binding card form's own steps: the place tiles, a swipe, and
// binding an unbound card to the chosen goods before weighing it in. The
// shared card steps (look-ups, shift tare, the weighing call) are the
// form's CardLookups; messages go to its view.
class GoodsBindingSteps {
 public:
  // allPlaces: the setting's second value is "1" (places with several goods
  // get a tile too).
  GoodsBindingSteps(CardLookups& lookups, CardFormView& view, CardClients clients, bool allPlaces)
      : lookups_(lookups), view_(view), clients_(clients), allPlaces_(allPlaces) {}

  // Reads the places that get a tile; false (message shown) when none.
  bool LoadPlaces();
  // Places given instead of the query (a sample rendering of the form).
  void Preset(std::vector<TITBaseInLoadGood> places) { preset_ = std::move(places); }
  const std::vector<PlaceTile>& Places() const { return places_; }
  // A tile was chosen (-1: none); fetches its goods the first time.
  void Choose(int index);
  // What the form shows for the choice: goods and short place name.
  std::string ChoiceText() const;
  const std::string& ChosenLoadId() const { return loadId_; }
  const std::string& ChosenGoodsName() const { return goodsName_; }

  // A swipe of that card (an accepted card id); true when the truck was
  // weighed (the form closes).
  bool Swipe(const std::string& cardId, std::string_view caption, bool shiftTareTicked,
             std::string_view plate);
  // "绑内转物料" for the card of the last swipe; true when weighed.
  bool Bind(std::string_view lastCardId, std::string_view caption, bool shiftTareTicked,
            std::string_view plate);
  // A bind or a swipe is running: a second one meanwhile is dropped.
  bool Busy() const { return busy_; }

 private:
  bool BindCard(const std::string& cardId, bool shiftTareTicked, std::string_view plate);

  CardLookups& lookups_;
  CardFormView& view_;
  CardClients clients_;
  bool allPlaces_;
  std::vector<PlaceTile> places_;
  std::vector<TITBaseInLoadGood> preset_;
  int chosen_ = -1;
  std::string loadId_, loadName_, goodsId_, goodsName_;
  bool busy_ = false;
};

}  // namespace velmar
