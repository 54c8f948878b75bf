/*
 * Decides, without widgets, how the goods-binding form turns a swipe or a bind request into a
 * weighing. LoadPlaces fills the tiles, Choose copies the picked place and its goods into the load
 * and goods fields, and Bind uses those fields to bind an unbound card before weighing it in.
 * Swipe needs no choice: it weighs a card by its existing binding. Swipe and Bind share the busy
 * flag, so one started during the other is dropped, and both report refusals through the view.
 */
#include "kiosk/forms/UFrmNFCMaterialCar_Rules.h"

#include <cctype>
#include <charconv>
#include <exception>

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer.h"

namespace velmar {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The text may hold bytes above 127, and tolower is undefined for a negative char, hence the
    // unsigned casts.
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The whole trimmed text must be a number that fits an int: " 12 " gives 12, while "12a", "1.5",
// an empty text or an overflowing number gives the fallback.
int WholeOr(std::string_view text, int fallback) {
  const std::string t = TrimText(text);
  int v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() && !t.empty() ? v : fallback;
}

// Holds the busy flag for one step.
class Running {
 public:
  explicit Running(bool& busy) : busy_(busy) { busy_ = true; }
  // Released in the destructor, so early returns and exceptions also clear the flag.
  ~Running() { busy_ = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  bool& busy_;
};

}  // namespace

bool GoodsBindingSteps::LoadPlaces() {
  places_.clear();
  // The choice is an index into places_, so it is dropped together with the old list.
  Choose(-1);
  // Preset places skip both the query and the goods-count filter.
  if (!preset_.empty()) {
    for (const TITBaseInLoadGood& place : preset_) {
      PlaceTile tile;
      tile.place = place;
      tile.shortName = ShortPlaceName(place.loadName);
      places_.push_back(std::move(tile));
    }
    return true;
  }
  std::string reply;
  if (clients_.internal) ITBaseInLoadGoodGetCounts(*clients_.internal, reply);
  if (TrimText(reply).empty()) {
    view_.ShowMessage(kPlacesFailedText);
    return false;
  }
  const auto parsed = ParseJsonObject(reply);
  const ordered_json* list = parsed ? JsonPath(*parsed, "result") : nullptr;
  if (list && list->is_array()) {
    for (const ordered_json& item : *list) {
      // Unless allPlaces_ is set, only a place with exactly one goods item gets a tile. A count
      // that is not a whole number reads as 0 and is left out.
      if (!allPlaces_ && WholeOr(JsonAsText(item, "loadGoodCount"), 0) != 1) continue;
      PlaceTile tile;
      try {
        if (!ITBaseInLoadGoodFromJson(&tile.place, &item)) continue;
      } catch (const std::exception& e) {
        // One unreadable entry is logged and skipped so the others still load. The internal client
        // cannot be null here: without it the reply stays empty and the method has already
        // returned.
        clients_.internal->Log().DebugLog(e.what(), "ITBaseInLoadGood");
        continue;
      }
      tile.shortName = ShortPlaceName(tile.place.loadName);
      places_.push_back(std::move(tile));
    }
  }
  if (places_.empty()) {
    // Told as the places failing: the driver cannot choose any.
    view_.ShowMessage(kPlacesFailedText);
    return false;
  }
  return true;
}

void GoodsBindingSteps::Choose(int index) {
  // Cleared before anything else, so a failed fetch cannot leave the previous tile's goods beside
  // the new place.
  loadId_.clear();
  loadName_.clear();
  goodsId_.clear();
  goodsName_.clear();
  // An index outside the list counts as no choice: with three places, 3 becomes -1 just as -1
  // does.
  chosen_ = index >= 0 && static_cast<std::size_t>(index) < places_.size() ? index : -1;
  if (chosen_ < 0) return;
  PlaceTile& tile = places_[static_cast<std::size_t>(chosen_)];
  loadId_ = tile.place.loadId;
  loadName_ = tile.place.loadName;
  // Goods are kept in the tile after the first successful fetch. An empty reply leaves
  // goodsFetched false, so choosing the tile again repeats the query.
  if (!tile.goodsFetched && clients_.internal) {
    TITBaseInLoadGood goods;
    goods.loadId = tile.place.loadId;
    std::string reply;
    ITBaseInLoadGoodGetByLoadId(*clients_.internal, &goods, reply);
    if (TrimText(reply).empty()) {
      view_.ShowMessage("卸载地" + tile.place.loadName + "获取绑定商品失败!");
    } else {
      tile.goodsFetched = true;
      tile.goodsId = goods.goodsId;
      tile.goodsName = goods.goodsName;
    }
  }
  if (tile.goodsFetched) {
    goodsId_ = tile.goodsId;
    goodsName_ = tile.goodsName;
  }
}

std::string GoodsBindingSteps::ChoiceText() const {
  if (chosen_ < 0) return {};
  const std::string& shortName = places_[static_cast<std::size_t>(chosen_)].shortName;
  if (goodsName_.empty()) return " 商品缺失 (" + shortName + " )";
  return goodsName_ + " (" + shortName + " )";
}

bool GoodsBindingSteps::Swipe(const std::string& cardId, std::string_view caption,
                              bool shiftTareTicked, std::string_view plate) {
  if (busy_) return false;
  Running running(busy_);
  const CardFields& f = lookups_.Fields();
  TITNFCMaterial material;
  material.NFCId = cardId;
  // On a second weighing the card must be the one in the record's fields and the record must have
  // an internal-transfer flow. These checks need no look-up, so a wrong card is refused before any
  // query.
  if (caption == kCaptionSecondWeighing) {
    if (f.cardId.empty()) {
      view_.ShowMessage("该车牌号称皮重 非内转车辆【请点击 右边称重按钮】");
      return false;
    }
    if (!EqualNoCase(cardId, f.cardId)) {
      view_.ShowMessage("不是该车牌号称毛重【绑定的nfcid卡号】 请换卡");
      return false;
    }
    const std::string flow = TrimText(f.recordFlow);
    if (!EqualNoCase(flow, kFlowInternalWeigh) && !EqualNoCase(flow, kFlowInternalIssue)) {
      view_.ShowMessage(flow + " 【不是 内转刷卡】 请点船刷卡 或称重");
      return false;
    }
    // The record's serial number and the phase derived from its flow are filled in first, because
    // the look-up by system receives them in material.
    material.serialNumber = f.cardSerial;
    if (f.recordFlow == kFlowInternalWeigh) {
      material.project = "一期";
    } else if (f.recordFlow == kFlowInternalIssue) {
      material.project = "二期";
    } else {
      view_.ShowMessage(f.recordFlow + " 不是内转刷卡 【请点击船刷卡 或称重】 ");
      return false;
    }
    if (!lookups_.LookupCardBySystem(material)) return false;
    // carType is tested after the look-up, as material has no card type before it. The value "1"
    // marks a ship binding, which this form refuses.
    if (material.carType == "1") {
      view_.ShowMessage("该卡为船绑物料，本页面为内转刷卡【非卸船】");
      return false;
    }
    return lookups_.Weigh(material);
  }
  // On any other caption there is no record to compare with, so the card's own binding decides.
  // The shift tare is checked last, just before the weighing.
  if (!lookups_.LookupBoundCard(material, true, " 请选择启运地！")) return false;
  if (material.carType == "1") {
    view_.ShowMessage(material.project == "二期"
                          ? "该卡为二期船绑物料，本页面为内转刷卡【非二期装船】"
                          : "该卡为一期船绑物料，本页面为内转刷卡【非卸船】");
    return false;
  }
  if (shiftTareTicked && !lookups_.ShiftTareReady(plate)) return false;
  return lookups_.Weigh(material);
}

bool GoodsBindingSteps::Bind(std::string_view lastCardId, std::string_view caption,
                             bool shiftTareTicked, std::string_view plate) {
  if (busy_) return false;
  // The refusals up to the busy guard only test arguments and the current choice, so a refused
  // press starts no query.
  if (caption == kCaptionSecondWeighing) {
    view_.ShowMessage("必须先过空车，才需要绑卡!");
    return false;
  }
  const std::string cardId = TrimText(lastCardId);
  if (cardId.empty()) {
    view_.ShowMessage("必须先刷卡才能绑定物料!");
    return false;
  }
  // Counted after trimming: a card id of 7 or 9 characters is refused.
  if (cardId.size() != 8) {
    view_.ShowMessage("卡号错误请重新刷卡!");
    return false;
  }
  // A tile whose goods could not be fetched has a loadId_ but an empty goodsName_, and is refused
  // here too.
  if (TrimText(loadId_).empty() || TrimText(goodsName_).empty()) {
    view_.ShowMessage("必须选择启运地，才能绑定物料!");
    return false;
  }
  Running running(busy_);
  return BindCard(cardId, shiftTareTicked, plate);
}

// Looks the card up first and writes a binding only if it has none. A card found bound ends in a
// message and false, even when it is bound to the chosen goods, since it must be swiped again to
// be weighed.
bool GoodsBindingSteps::BindCard(const std::string& cardId, bool shiftTareTicked,
                                 std::string_view plate) {
  TITNFCMaterial material;
  material.NFCId = cardId;
  if (lookups_.LookupBoundCard(material)) {
    const std::string bound = "该卡已绑定 " + material.goodsName;
    if (material.carType == "1") {
      view_.ShowMessage(material.project == "二期"
                            ? "该卡为二期船绑物料，本页面为内转刷卡【非装船】"
                            : "该卡为一期船绑物料，本页面为内转刷卡【非卸船】");
      return false;
    }
    if (EqualNoCase(material.goodsId, goodsId_) && EqualNoCase(material.loadId1, loadId_)) {
      if (shiftTareTicked && !lookups_.ShiftTareReady(plate)) return false;
      view_.ShowMessage(bound + ",请重新刷卡过磅！");
      // The binding's serial number is used to find a weighing record. If that record carries this
      // same card, the truck was already weighed in with it, and the message changes to ask for
      // the goods receipt first.
      TSCBaseWeight open;
      open.nfcUuid = material.serialNumber;
      if (lookups_.Read(kCardLookupWaitText,
                        [&] {
                          return clients_.backoffice &&
                                 FindWeightByNfcUuid(*clients_.backoffice, open);
                        }) &&
          open.nfcId == cardId) {
        view_.ShowMessage(bound + "且已过磅,请先收料后重新刷卡！");
      } else if (lookups_.Live()) {
        view_.ShowMessage(bound + ",请重新刷卡过磅！");
      }
      return false;
    }
    view_.ShowMessage(bound + ",请重新刷卡过磅！");
    return false;
  }
  // Another card's binding in the reply, or no reply at all, says nothing
  // of this card: it is not bound anew on that.
  if (!lookups_.Live() || lookups_.OtherCardReply() || lookups_.Unanswered()) return false;
  if (shiftTareTicked && !lookups_.ShiftTareReady(plate)) return false;
  TITNFCMaterial binding;
  binding.NFCId = cardId;
  binding.loadId1 = loadId_;
  binding.loadName1 = loadName_;
  binding.goodsId = goodsId_;
  binding.goodsName = goodsName_;
  if (!lookups_.Write(kCardWriteWaitText, [&] {
        return clients_.internal && ITNFCMaterialAddCar(*clients_.internal, &binding);
      })) {
    // If the weighing is no longer live, the failure is returned without a message.
    if (lookups_.Live()) view_.ShowMessage("内转绑定物料失败，请5秒后再点击");
    return false;
  }
  // The new binding is read back, because Weigh takes the material as the look-up fills it and not
  // the local binding that was sent.
  if (!lookups_.LookupBoundCard(material)) {
    if (lookups_.Live()) view_.ShowMessage("查询内转物料失败，请5秒后再点击");
    return false;
  }
  return lookups_.Weigh(material);
}

}  // namespace velmar
