/*
 * Holds the state of one showing of the outside-ship form: the notes, the choice, the message and
 * the outcome. Show comes first, as it clears all of these and loads the notes; Choose and Weigh
 * may then repeat until the arrive port accepts. A refusal leaves its reason in message_. Ports
 * may be unset: without harlo2 the preset notes are used, without backoffice the caption is taken
 * as given, and without arrive no weighing succeeds.
 */
#include "kiosk/forms/UFrmHarlo2_ShipOutside_Rules.h"

#include <exception>

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2.h"

namespace velmar {

std::string OutsideShipKind(std::string_view mark) {
  if (mark == "2") return "外部装船";
  if (mark == "3") return "外部卸船";
  return {};
}

std::string OutsideShipChoiceText(const TKT2WhDeliver& note) {
  // Goods "Sand", number "A1" and mark "2" give "Sand (A1) 外部装船".
  const std::string tail = " (" + note.carNumber + ") " + OutsideShipKind(TrimText(note.mark));
  if (TrimText(note.goodsName).empty()) return " 商品缺失" + tail;
  return note.goodsName + tail;
}

std::string OutsideShipSteps::Show(std::string_view plate, std::string_view caption) {
  weighed_ = leaveRequested_ = false;
  message_.clear();
  notes_.clear();
  chosen_ = TKT2WhDeliver{};
  std::string shown(caption);
  // The caption changes only when the lookup succeeds and finds no open record for the plate. A
  // failed lookup leaves the second weighing in place, which Weigh then refuses.
  if (caption == kCaptionSecondWeighing && ports_.backoffice) {
    TSCBaseWeight open;
    open.carNo = TrimText(plate);
    if (FindOnSiteWeight(*ports_.backoffice, open) && open.id.empty())
      shown = kCaptionFirstWeighing;
  }
  if (!LoadNotes()) message_ = kShipNotesFailedText;
  return shown;
}

bool OutsideShipSteps::LoadNotes() {
  if (!ports_.harlo2) {
    notes_ = preset_;
    return !notes_.empty();
  }
  TKT2WhDeliver query;
  // The range 2 to 3 covers the two marks that OutsideShipKind has a text for.
  query.markStart = "2";
  query.markEnd = "3";
  query.flagStart = "1";
  query.flagEnd = "3";
  const std::string reply =
      KT2WhDeliverFindShipOutside(*ports_.harlo2, &query) ? query.replyText : std::string();
  if (TrimText(reply).empty()) return false;
  const auto parsed = ParseJsonObject(reply);
  const ordered_json* list = parsed ? JsonPath(*parsed, "data.list") : nullptr;
  if (list && list->is_array()) {
    for (const ordered_json& item : *list) {
      TKT2WhDeliver note;
      // A note that cannot be read is logged and skipped, so the others in the list still show.
      try {
        if (!KT2WhDeliverFromJson(&note, &item)) continue;
      } catch (const std::exception& e) {
        ports_.harlo2->Log().DebugLog(e.what(), "ITBaseInLoadGood");
        continue;
      }
      notes_.push_back(std::move(note));
    }
  }
  // An empty list counts as a failure too, so Show sets the same message for it.
  return !notes_.empty();
}

void OutsideShipSteps::Choose(int index) {
  chosen_ = index >= 0 && static_cast<std::size_t>(index) < notes_.size()
                ? notes_[static_cast<std::size_t>(index)]
                : TKT2WhDeliver{};
}

std::string OutsideShipSteps::ChoiceText() const {
  if (TrimText(chosen_.id).empty()) return {};
  return OutsideShipChoiceText(chosen_);
}

bool OutsideShipSteps::Weigh(std::string_view plate, std::string_view caption) {
  if (caption == kCaptionSecondWeighing) {
    message_ = kShipAlreadyArrivedText;
    return false;
  }
  // A note without goods can be chosen and is shown as "商品缺失", but it is turned away here.
  if (TrimText(chosen_.id).empty() || TrimText(chosen_.goodsName).empty()) {
    message_ = kShipNotChosenText;
    return false;
  }
  // Passes on a fresh note with just these fields, trimmed, and not the chosen note itself.
  TKT2WhDeliver note;
  note.id = TrimText(chosen_.id);
  note.deliverNo = TrimText(chosen_.deliverNo);
  note.carNumber = TrimText(chosen_.carNumber);
  note.goodsId = TrimText(chosen_.goodsId);
  note.goodsName = TrimText(chosen_.goodsName);
  note.flag = TrimText(chosen_.flag);
  note.mark = TrimText(chosen_.mark);
  TSCBaseWeight record;
  record.carNo = TrimText(plate);
  if (ports_.arrive && ports_.arrive(note, record)) {
    weighed_ = leaveRequested_ = true;
    return true;
  }
  // The lane's own outcome text when it gave one; else its message line.
  message_ = !TrimText(record.message).empty() ? record.message
             : ports_.mainMessage              ? ports_.mainMessage()
                                               : std::string();
  return false;
}

}  // namespace velmar
