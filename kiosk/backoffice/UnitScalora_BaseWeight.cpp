/*
 * Saves, updates, links, deletes and looks up truck weighing records by posting JSON to the back
 * office through UnitScalora. A write builds its body from the caller's TSCBaseWeight, has the
 * reply parsed and checked, and, for the two weighings, merges the back office's fields into that
 * same record while keeping the weights that were sent. Lookups share FindWeight, which uses the
 * record first as search filter and then as result. The record is the state passed between calls:
 * an update, a link or a delete needs the id that an earlier save or lookup put there.
 */
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "common/AsciiText.h"
#include "common/DecimalText.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

// Copies the named keys of obj into the record's fields of the same name.
void CopyKeys(TSCBaseWeight& r, const ordered_json& obj,
              std::initializer_list<std::string_view> keys) {
  // The field is assigned even if obj lacks the key, so a value from before does not survive;
  // CopyHeldKeys is the variant that keeps it. A key that matches no field name is passed over
  // silently.
  ForEachTextField(r, [&](std::string_view name, std::string& field) {
    for (auto k : keys)
      if (k == name) field = JsonAsText(obj, k);
  });
}

// A reply value that reads as a record's text: a text, or a whole number.
std::optional<std::string> HeldText(const ordered_json* v) {
  // Fractions sent as bare numbers, booleans, null, arrays and objects give nothing: 12 and "12.5"
  // are taken, an unquoted 12.5 is not.
  if (!v) return std::nullopt;
  if (v->is_string() || v->is_number_integer() || v->is_number_unsigned()) return JsonAsText(v);
  return std::nullopt;
}

// A reply value that reads as a weight or quantity: a decimal, as text or number.
std::optional<double> HeldDecimal(const ordered_json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  // Text goes through the same parser as the weights the lane sent, so "12.50" and the number 12.5
  // can be compared as equal values.
  if (v->is_string()) return ParseDecimal(TrimText(v->get_ref<const std::string&>()));
  return std::nullopt;
}

// Copies the named keys the reply holds, each only when it reads as text:
// a key it lacks or that holds something else keeps the record's value.
void CopyHeldKeys(TSCBaseWeight& r, const ordered_json& obj,
                  std::initializer_list<std::string_view> keys) {
  ForEachTextField(r, [&](std::string_view name, std::string& field) {
    for (auto k : keys)
      if (k == name)
        if (auto text = HeldText(JsonMember(obj, k))) field = *text;
  });
}

// Weights are compared as doubles, and a difference can miss its decimal value by a rounding
// error: 0.3 - 0.1 gives 0.19999999999999998, which must still match a stored 0.2. A real
// difference such as 12.34 against 12.35 is far above the tolerance.
bool SameWeight(double a, double b) { return std::fabs(a - b) < 1e-9; }

// The weight the lane sent stands: a stored weight that differs from it, or
// one the reply holds and that reads as no number, is a discrepancy for a
// person to check, never what is printed.
void CheckStoredWeight(LogUnit& log, const TSCBaseWeight& r, const ordered_json& data,
                       const char* key, const std::string& sent) {
  const ordered_json* v = JsonMember(data, key);
  // A reply that leaves the weight out, or holds null for it, claims nothing that could be
  // compared, so nothing is logged.
  if (!v || v->is_null()) return;
  const auto stored = HeldDecimal(v);
  const auto mine = ParseDecimal(TrimText(sent));
  // Both sides must read as numbers to agree. A blank or unreadable sent weight is therefore
  // logged too as soon as the reply holds any value. The record itself is never changed here.
  if (stored && mine && SameWeight(*stored, *mine)) return;
  const std::string line = std::string("称重重量与后台不一致: 车牌 ") + TrimText(r.carNo) + " " +
                           key + " 称重 " + TrimText(sent) + " 后台 " + JsonText(*v);
  log.ErrorLog(line);
  log.FailLog(line);
}

// The net quantity: the one the lane sent, else the two weights' difference;
// the reply's is taken only when it agrees (a discrepancy is logged).
void CheckStoredQuantity(LogUnit& log, TSCBaseWeight& r, const ordered_json& data) {
  const auto arrive = ParseDecimal(TrimText(r.arriveWeighAmount));
  const auto leave = ParseDecimal(TrimText(r.leaveWeighAmount));
  std::optional<double> mine = ParseDecimal(TrimText(r.realQuantity));
  // Either weighing can be the heavier one, depending on whether the truck came in loaded or
  // empty, hence the absolute value: arriving 12.25 and leaving 30.5 gives 18.25.
  if (!mine && arrive && leave) mine = std::fabs(*arrive - *leave);
  const ordered_json* v = JsonMember(data, "realQuantity");
  const auto stored = HeldDecimal(v);
  // With no quantity sent and a weight missing there is nothing to compare with, so a readable
  // stored value is taken as it is.
  if (stored && (!mine || SameWeight(*stored, *mine))) {
    r.realQuantity = JsonAsText(v);
    return;
  }
  // Reached when the stored value disagrees or reads as no number. In the second case the lane may
  // have no figure of its own, and the line then shows a blank for it.
  if (v && !v->is_null()) {
    const std::string line = "称重净重与后台不一致: 车牌 " + TrimText(r.carNo) + " 称重 " +
                             (mine ? FormatDecimal(*mine, 4) : std::string()) + " 后台 " +
                             JsonText(*v);
    log.ErrorLog(line);
    log.FailLog(line);
  }
  // Fills a blank field only; a quantity the lane sent keeps its own spelling. With weights 30.5
  // and 12.25 and a stored 18, the record gets the formatted 18.25, not 18.
  if (mine && TrimText(r.realQuantity).empty()) r.realQuantity = FormatDecimal(*mine, 4);
}

// A write whose reply must carry the saved record in "data": a code-0 reply
// without it is an error, not an empty success.
struct RecordReply {
  std::optional<ordered_json> parsed;  // empty: an error, told by why
  // Points into parsed, so it must not be used once parsed is reset, and a copy of this struct
  // would still point into the source. When refused is set it may be null or something other than
  // an object.
  const ordered_json* data = nullptr;
  bool refused = false;  // "code" is not 0
  std::string why;
};

// Leaves one of three states: parsed empty with the reason in why; parsed set and refused; or
// parsed set, not refused and data pointing at an object. Callers must test parsed first, since
// refused stays false when the text could not be parsed.
RecordReply ReadRecordReply(const std::string& text) {
  RecordReply r;
  r.parsed = ParseJsonObject(text, &r.why);
  if (!r.parsed) return r;
  r.data = JsonMember(*r.parsed, "data");
  r.refused = !ReplyAccepted(*r.parsed, MissingCode::Zero);
  // A refusal is let through without a record, because FailedWrite and the failure log still need
  // its content.
  if (!r.refused && !(r.data && r.data->is_object())) {
    r.parsed.reset();
    r.why = "reply holds no record";
  }
  return r;
}

bool SamePlate(std::string_view a, std::string_view b) {
  // Surrounding blanks and letter case do not count: " ab123 " is the plate "AB123".
  return EqualsNoCase(TrimText(a), TrimText(b));
}

// A success whose record is not the one written: it lacks the keys that
// name it, or names another plate or record. Such a reply proves nothing.
const char* NotThisRecord(const ordered_json& data, const TSCBaseWeight& r,
                          std::initializer_list<const char*> naming, bool sameId) {
  // The result is null when the record may be taken as the written one, otherwise the reason for
  // the log. The naming keys are required; the plate and id checks below apply only when the reply
  // gives those values.
  for (const char* key : naming)
    if (TrimText(JsonAsText(data, key)).empty()) return "reply names no record";
  const std::string plate = JsonAsText(data, "carNo");
  if (!plate.empty() && !TrimText(r.carNo).empty() && !SamePlate(plate, r.carNo))
    return "reply names another plate's record";
  const std::string id = JsonAsText(data, "id");
  // Asked for by the second weighing only: a first weighing has no id to compare, since it learns
  // its id from this very reply.
  if (sameId && !id.empty() && TrimText(id) != TrimText(r.id)) return "reply names another record";
  return nullptr;
}

// A write that did not come back done: refused when the back office said no
// or never took the request, unknown when it may have stored it.
WriteOutcome FailedWrite(const RecordReply& reply) {
  // This also covers replies that parsed but were then rejected, since ReadRecordReply and the
  // callers reset parsed for them: a success that does not prove its record may still have stored
  // it.
  if (!reply.parsed) return WriteOutcome::kUnknown;
  if (const ordered_json* status = JsonMember(*reply.parsed, "_COMMON_CODE_")) {
    // The connection's own envelope: empty when nothing was sent, a 4xx
    // when the request was turned away; no reply, an unreadable one or a
    // server error leave it open.
    const std::string text = JsonAsText(status);
    if (text.empty()) return WriteOutcome::kRefused;
    long number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number for the 4xx test to apply: "404" is a refusal, while "404x"
    // and "500" both leave the outcome unknown.
    const bool whole = ec == std::errc() && end == text.data() + text.size();
    return whole && number >= 400 && number <= 499 ? WriteOutcome::kRefused
                                                   : WriteOutcome::kUnknown;
  }
  const auto code = ReplyCodeNumber(*reply.parsed, MissingCode::Zero);
  // A reply code from 500 to 599 is treated like a server error, after which the write may have
  // been stored. Other codes, and one that cannot be read as a number, count as a plain refusal.
  return code && *code >= 500 && *code <= 599 ? WriteOutcome::kUnknown : WriteOutcome::kRefused;
}

enum class Lookup { OnSite, ArriveNo, NfcUuid, ArriveSerial, LeaveSerial };

struct LookupKind {
  // A member pointer rather than a value, so the same entry picks the search field out of
  // whichever record it is applied to.
  std::string TSCBaseWeight::*key;
  const char* failText;
  const char* errorText;
};

LookupKind KindOf(Lookup kind) {
  switch (kind) {
    case Lookup::OnSite:
      return {&TSCBaseWeight::carNo, "查询在场车辆接口失败", "查询在场车辆接口报错"};
    case Lookup::ArriveNo:
      return {&TSCBaseWeight::arriveNo, "查询进场编号接口失败", "查询进场编号接口报错"};
    case Lookup::NfcUuid:
      return {&TSCBaseWeight::nfcUuid, "查询nfcUuid接口失败", "查询nfcUuid接口报错"};
    case Lookup::ArriveSerial:
      return {&TSCBaseWeight::arriveSerial, "查询进场流水号接口失败", "查询进场流水号接口报错"};
    // Leaves the switch for the return below it, which gives the function a result on every path.
    case Lookup::LeaveSerial:
      break;
  }
  return {&TSCBaseWeight::leaveSerial, "查询出场流水号接口失败", "查询出场流水号接口报错"};
}

// Whether a listed record is the one the lookup asks for: by plate, the
// plate's record that is still open; by serial, the record of that serial
// and plate. The lookups by number and card take what comes first.
bool Belongs(Lookup kind, const TSCBaseWeight& r, const ordered_json& item) {
  switch (kind) {
    case Lookup::OnSite: {
      const std::string flag = TrimText(JsonAsText(item, "tFlag"));
      // A listed record without tFlag counts as open, as does "1"; any other value, such as "2",
      // rules it out even if the plate matches.
      return SamePlate(JsonAsText(item, "carNo"), r.carNo) && (flag.empty() || flag == "1");
    }
    case Lookup::ArriveSerial:
    case Lookup::LeaveSerial: {
      const char* serialKey = kind == Lookup::ArriveSerial ? "arriveSerial" : "leaveSerial";
      const std::string& serial = r.*KindOf(kind).key;
      // The serial must match exactly apart from surrounding blanks, while the plate ignores case.
      // If the caller gave no plate, the serial alone decides.
      return TrimText(JsonAsText(item, serialKey)) == TrimText(serial) &&
             (TrimText(r.carNo).empty() || SamePlate(JsonAsText(item, "carNo"), r.carNo));
    }
    case Lookup::ArriveNo:
    case Lookup::NfcUuid:
      break;
  }
  return true;
}

// Turns r into a filter, queries, and copies the first fitting record back into r. False means no
// usable answer or a blank key; true with an empty id means the back office answered but holds no
// fitting record.
bool FindWeight(UnitScalora& bo, TSCBaseWeight& r, Lookup kind) {
  const LookupKind k = KindOf(kind);
  // A reference into r, not a copy: its address is what spares the search field from the clearing
  // below.
  const std::string& key = r.*k.key;
  const char* failText = k.failText;
  const char* errorText = k.errorText;
  const bool bySerial = kind == Lookup::ArriveSerial || kind == Lookup::LeaveSerial;
  // Tested before anything is cleared, so a call with a blank key sends nothing and leaves r as it
  // was.
  if (TrimText(key).empty()) return false;
  // A serial lookup keeps the plate: the record must be this truck's.
  if (kind == Lookup::ArriveSerial) r.leaveSerial.clear();

  // Old values would act as extra search filters and, when nothing is found, would pass for the
  // result. The search field stays, and carNo stays for the plate and serial lookups, where
  // Belongs compares against it; the lookups by number and card clear it and take it from the
  // record found.
  for (std::string* f : {&r.id,
                         &r.arriveNo,
                         &r.arriveSerial,
                         &r.arriveType,
                         &r.arriveTime,
                         &r.arriveWeighAmount,
                         &r.arriveWeighTime,
                         &r.nfcId,
                         &r.nfcUuid,
                         &r.leaveWeighAmount,
                         &r.leaveWeighTime,
                         &r.leaveTime,
                         &r.leaveNo,
                         &r.realQuantity,
                         &r.logicQuantity,
                         &r.tMark,
                         &r.note,
                         &r.printTime,
                         &r.loadometerNo1,
                         &r.loadometerName1,
                         &r.loadometerNo2,
                         &r.loadometerName2,
                         &r.arriveImage,
                         &r.leaveImage,
                         &r.externalFlag,
                         &r.externalCode,
                         &r.externalTime,
                         &r.carNo})
    if (f != &key && (f != &r.carNo || (kind != Lookup::OnSite && !bySerial))) f->clear();
  // "1" asks for open records only. The other lookups leave it blank so that finished weighings
  // can be found too.
  r.tFlag = kind == Lookup::OnSite ? "1" : "";

  std::string text;
  // One page of 50 records is requested and no further page is read, so the match has to be among
  // those.
  GetBaseWeightPage(bo, r, 1, 50, text);
  LogUnit& log = bo.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (reply && !ReplyAccepted(*reply, MissingCode::Zero)) {
    log.FailLog(failText + MaskSecrets(JsonText(*reply)));
    return false;
  }
  const ordered_json* list = reply ? JsonPath(*reply, "data.list") : nullptr;
  // Replaces the reason only if the reply parsed; otherwise the parser's own reason stays for the
  // log line below.
  if (reply && !(list && list->is_array())) why = "reply holds no record list";
  if (!list || !list->is_array()) {
    log.FailLog(errorText + why);
    return false;
  }
  const ordered_json* found = nullptr;
  // The first fitting record in reply order wins. An entry that is not an object ends the lookup
  // as failed if it comes before the match; entries after the match are not looked at.
  for (const ordered_json& item : *list) {
    if (!item.is_object()) {
      log.FailLog(std::string(errorText) + "record is not an object");
      return false;
    }
    if (Belongs(kind, r, item)) {
      found = &item;
      break;
    }
    // The back office may list records the filter did not mean, so those passed over are logged to
    // show why a lookup came back empty.
    log.FailLog(std::string(failText) + "不是本车的记录" + MaskSecrets(JsonText(item)));
  }
  // The id was cleared above, and its being empty is how callers see that nothing was found. tFlag
  // is no such sign: after a plate lookup it still holds the "1" of the filter.
  if (!found) return true;
  const ordered_json& item = *found;
  CopyKeys(r, item,
           {"id",
            "arriveType",
            "arriveSerial",
            "arriveTime",
            "arriveWeighTime",
            "arriveWeighAmount",
            "arriveImage",
            "leaveImage",
            "leaveNo",
            "leaveSerial",
            "leaveTime",
            "leaveWeighTime",
            "leaveWeighAmount",
            "realQuantity",
            "logicQuantity",
            "loadometerNo1",
            "loadometerName1",
            "loadometerNo2",
            "loadometerName2",
            "nfcId",
            "note",
            "tFlag",
            "tMark",
            "externalFlag",
            "externalCode",
            "externalTime"});
  // Plate, arrival number and card uuid are kept as the caller wrote them when they were the
  // condition of the search, and are taken from the record otherwise.
  if (kind != Lookup::OnSite && !bySerial) r.carNo = JsonAsText(item, "carNo");
  if (kind != Lookup::ArriveNo) r.arriveNo = JsonAsText(item, "arriveNo");
  if (kind != Lookup::NfcUuid) r.nfcUuid = JsonAsText(item, "nfcUuid");
  return true;
}

}  // namespace

void ClearBaseWeight(TSCBaseWeight& r) {
  ForEachTextField(r, [](std::string_view name, std::string& field) {
    if (name != "carNoLike" && name != "goodsList" && name != "outWarehouseList" &&
        name != "inWarehouseList" && name != "extraRemark")
      field.clear();
  });
  // ForEachTextField visits text fields only, so this int has to be reset separately.
  r.result = -1;
}

bool SaveBaseWeight(UnitScalora& bo, TSCBaseWeight& r) {
  // For callers that need only done or not done: false then covers a refusal and an unknown end
  // alike.
  WriteOutcome unused = WriteOutcome::kRefused;
  return SaveBaseWeight(bo, r, unused);
}

bool SaveBaseWeight(UnitScalora& bo, TSCBaseWeight& r, WriteOutcome& end) {
  // Set before the checks, because a call that returns early has sent nothing and so cannot have
  // stored anything.
  end = WriteOutcome::kRefused;
  if (TrimText(r.carNo).empty() || TrimText(r.arriveSerial).empty()) return false;
  // These come from the back office, so values of an earlier record must not remain if this write
  // fails. The blank leaveWeighTime also matters further down, where a filled one means that the
  // reply supplied it.
  for (std::string* f : {&r.id, &r.arriveNo, &r.arriveTime, &r.arriveWeighTime, &r.leaveNo,
                         &r.leaveWeighTime, &r.leaveTime, &r.tMark, &r.message})
    f->clear();
  r.result = -1;

  ordered_json body = {{"carNo", r.carNo},
                       {"arriveSerial", r.arriveSerial},
                       {"arriveType", r.arriveType},
                       {"arriveweighAmount", r.arriveWeighAmount},
                       {"arriveImage", r.arriveImage},
                       {"loadometerNo1", r.loadometerNo1},
                       {"loadometerName1", r.loadometerName1}};
  if (!r.nfcId.empty()) body["nfcId"] = r.nfcId;
  if (!r.nfcUuid.empty()) body["nfcUuid"] = r.nfcUuid;
  body["note"] = r.note;
  body["tFlag"] = r.tFlag;
  // A record saved with "2" carries its leaving half in the same request, so no separate update is
  // needed to send those fields.
  if (r.tFlag == "2") {
    body["leaveSerial"] = r.leaveSerial;
    body["leaveWeighAmount"] = r.leaveWeighAmount;
    body["leaveImage"] = r.leaveImage;
    body["loadometerNo2"] = r.loadometerNo2;
    body["loadometerName2"] = r.loadometerName2;
  }
  // Kept as text because the same string is posted and, if the write fails, logged.
  const std::string bodyText = JsonText(body);
  const std::string text = bo.PostJson("api/sys/saveBaseWeight", bodyText, true);
  LogUnit& log = bo.Log();
  RecordReply reply = ReadRecordReply(text);
  if (reply.parsed && !reply.refused) {
    // A success that does not name this record is turned into an error here, before FailedWrite
    // runs, so that it ends as unknown rather than done. The id is not compared, as r.id was
    // cleared above.
    if (const char* why = NotThisRecord(*reply.data, r, {"id", "arriveNo"}, false)) {
      reply.parsed.reset();
      reply.why = why;
    }
  }
  // A weighing that did not land must be re-sendable by hand: the failure
  // log keeps what was sent.
  const auto keepBody = [&] { log.FailLog("首次称重接口参数" + MaskSecrets(bodyText)); };
  if (!reply.parsed || reply.refused) end = FailedWrite(reply);
  if (!reply.parsed) {
    log.DebugLog("首次称重接口报错" + reply.why, "baseWeight");
    log.ErrorLog("首次称重接口报错" + reply.why);
    keepBody();
    return false;
  }
  const bool refused = reply.refused;
  const ordered_json* data = reply.data;
  if (refused) {
    log.FailLog("首次称重接口失败" + MaskSecrets(JsonText(*reply.parsed)));
    keepBody();
    log.DebugLog("首次称重接口结果" + MaskSecrets(bodyText), "baseWeight_save");
  } else {
    // Only what the reply holds, readable; the weights are the ones sent.
    CopyHeldKeys(r, *data,
                 {"id", "arriveNo", "arriveTime", "arriveWeighTime", "leaveNo", "leaveWeighTime",
                  "leaveTime", "logicQuantity", "tFlag", "tMark"});
    // The arriving weight is not among the keys copied above, so r still holds exactly what was
    // sent.
    CheckStoredWeight(log, r, *data, "arriveWeighAmount", r.arriveWeighAmount);
    // tFlag may by now be the reply's value, so the leaving side is checked if either the lane or
    // the back office marks the record "2", or if the reply gave a leaving time.
    if (r.tFlag == "2" || !TrimText(r.leaveWeighTime).empty()) {
      CheckStoredWeight(log, r, *data, "leaveWeighAmount", r.leaveWeighAmount);
      CheckStoredQuantity(log, r, *data);
    }
    // Set only for a completed save; after a refusal or an error it keeps the -1 from the start.
    // UpdateBaseWeight does not touch it.
    r.result = 0;
    end = WriteOutcome::kDone;
  }
  log.DebugLog("首次称重接口结果" + MaskSecrets(text), "baseWeight_save");
  return !refused;
}

bool UpdateBaseWeight(UnitScalora& bo, TSCBaseWeight& r) {
  WriteOutcome unused = WriteOutcome::kRefused;
  return UpdateBaseWeight(bo, r, unused);
}

bool UpdateBaseWeight(UnitScalora& bo, TSCBaseWeight& r, WriteOutcome& end) {
  end = WriteOutcome::kRefused;
  // The id must come from an earlier save or lookup; without it the back office could not tell
  // which record to complete.
  if (TrimText(r.id).empty() || TrimText(r.leaveSerial).empty()) return false;
  // What the lane knows of the record before the reply fills it again.
  const TSCBaseWeight known = r;
  // Cleared so that what they hold afterwards comes from this reply. After a completed write the
  // arrival fields and first scale are refilled from known where the reply left them blank; the
  // leaving fields, tFlag and tMark are not.
  for (std::string* f :
       {&r.arriveSerial, &r.arriveTime, &r.arriveWeighTime, &r.loadometerNo1, &r.loadometerName1,
        &r.leaveNo, &r.leaveWeighTime, &r.leaveTime, &r.tFlag, &r.tMark})
    f->clear();

  ordered_json body = {{"id", r.id},
                       {"leaveSerial", r.leaveSerial},
                       {"arriveType", r.arriveType},
                       {"leaveweighAmount", r.leaveWeighAmount},
                       {"loadometerNo2", r.loadometerNo2},
                       {"loadometerName2", r.loadometerName2}};
  // Quantities the lane does not have are left out of the request; CheckStoredQuantity later works
  // the net quantity out from the two weights.
  AddIfSet(body, "realQuantity", r.realQuantity);
  AddIfSet(body, "logicQuantity", r.logicQuantity);
  body["leaveImage"] = r.leaveImage;
  if (!TrimText(r.externalCode).empty()) body["externalCode"] = r.externalCode;
  AddIfSet(body, "note", r.note);

  const std::string bodyText = JsonText(body);
  const std::string text = bo.PostJson("api/sys/updateBaseWeight", bodyText, true);
  LogUnit& log = bo.Log();
  RecordReply reply = ReadRecordReply(text);
  if (reply.parsed && !reply.refused) {
    // leaveNo is required because the second weighing is what assigns it. The id is compared here,
    // since it was sent and is still in r.
    if (const char* why = NotThisRecord(*reply.data, r, {"leaveNo"}, true)) {
      reply.parsed.reset();
      reply.why = why;
    }
  }
  const auto keepBody = [&] { log.FailLog("二次称重接口参数" + MaskSecrets(bodyText)); };
  if (!reply.parsed || reply.refused) end = FailedWrite(reply);
  if (!reply.parsed) {
    log.DebugLog("二次称重接口报错" + reply.why, "baseWeight");
    log.ErrorLog("二次称重接口报错" + reply.why);
    keepBody();
    return false;
  }
  const bool refused = reply.refused;
  const ordered_json* data = reply.data;
  if (refused) {
    log.FailLog("二次称重接口失败" + MaskSecrets(JsonText(*reply.parsed)));
    keepBody();
    log.DebugLog("二次称重接口参数" + MaskSecrets(bodyText), "baseWeight_update");
  } else {
    // Only what the reply holds, readable: a reply naming just the record
    // and its leaving number leaves the record as the lane knows it.
    CopyHeldKeys(r, *data,
                 {"arriveNo", "arriveSerial", "arriveTime", "arriveWeighTime", "loadometerNo1",
                  "loadometerName1", "leaveNo", "leaveWeighTime", "leaveTime", "logicQuantity",
                  "tFlag", "tMark"});
    // A lane that does not know the arriving weight takes the reply's, if it reads as a number.
    // This must precede the quantity check, which needs both weights: with leaving "12.25" and a
    // reply of "30.5", the net becomes 18.25.
    if (TrimText(r.arriveWeighAmount).empty()) {
      if (const auto held = HeldDecimal(JsonMember(*data, "arriveWeighAmount")))
        r.arriveWeighAmount = JsonAsText(JsonMember(*data, "arriveWeighAmount"));
    } else {
      CheckStoredWeight(log, r, *data, "arriveWeighAmount", r.arriveWeighAmount);
    }
    CheckStoredWeight(log, r, *data, "leaveWeighAmount", r.leaveWeighAmount);
    CheckStoredQuantity(log, r, *data);
    // Member pointers let one list address the same field in both r and known. Only blanks are
    // filled, so a value from the reply takes precedence.
    for (std::string TSCBaseWeight::*f :
         {&TSCBaseWeight::arriveSerial, &TSCBaseWeight::arriveTime, &TSCBaseWeight::arriveWeighTime,
          &TSCBaseWeight::loadometerNo1, &TSCBaseWeight::loadometerName1})
      if (TrimText(r.*f).empty()) r.*f = known.*f;
    end = WriteOutcome::kDone;
  }
  log.DebugLog("二次称重接口结果" + MaskSecrets(text), "baseWeight_update");
  return !refused;
}

bool UpdateExternalCode(UnitScalora& bo, TSCBaseWeight& r) {
  // The weighing's own record: its message is what the driver is told.
  TSCBaseWeight link;
  // The id and the code are all the other overload reads. A refusal's reason ends up in link and
  // is dropped with it, so r stays unchanged.
  link.id = r.id;
  link.externalCode = r.externalCode;
  WriteOutcome unused = WriteOutcome::kRefused;
  return UpdateExternalCode(bo, link, unused);
}

bool UpdateExternalCode(UnitScalora& bo, TSCBaseWeight& r, WriteOutcome& end) {
  end = WriteOutcome::kRefused;
  if (TrimText(r.id).empty() || TrimText(r.externalCode).empty()) return false;
  ordered_json body = {{"id", r.id}, {"externalCode", r.externalCode}};
  const std::string text = bo.PostJson("api/sys/updateExternalCode", JsonText(body), true);
  RecordReply reply;
  // Parsed directly instead of through ReadRecordReply, which would treat a success without a
  // record in "data" as an error; linking a document needs no record back. The struct is used so
  // that FailedWrite can classify a refusal.
  reply.parsed = ParseJsonObject(text, &reply.why);
  if (!reply.parsed) {
    end = WriteOutcome::kUnknown;
    bo.Log().ErrorLog("上传接口报错" + reply.why);
    return false;
  }
  if (!ReplyAccepted(*reply.parsed, MissingCode::Zero)) {
    end = FailedWrite(reply);
    // Written on a refusal only; after any other end, message keeps its earlier text.
    r.message = JsonAsText(*reply.parsed, "msg");
    bo.Log().FailLog("上传接口失败" + MaskSecrets(JsonText(*reply.parsed)));
    return false;
  }
  end = WriteOutcome::kDone;
  return true;
}

bool DeleteArriveWeight(UnitScalora& bo, TSCBaseWeight& r) {
  if (TrimText(r.id).empty()) return false;
  const std::string text =
      bo.PostJson("api/sys/deleteArriveWeight", JsonText(ordered_json{{"id", r.id}}), true);
  LogUnit& log = bo.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  bool ok = false;
  // Emptied for every outcome, so that a text found in message afterwards is the reason for this
  // refusal and not an older one.
  r.message.clear();
  if (!reply) {
    log.ErrorLog("删除首次称重接口报错" + why);
  } else if (!ReplyAccepted(*reply, MissingCode::Zero)) {
    log.FailLog("删除首次称重接口失败" + MaskSecrets(JsonText(*reply)));
    // The operator is told why the back office kept the record.
    r.message = JsonAsText(*reply, "msg");
  } else {
    ok = true;
  }
  log.DebugLog(MaskSecrets(text), "BaseWeight_deleteArriveWeight");
  return ok;
}

std::string PostBaseWeightPage(UnitScalora& bo, const TSCBaseWeight& filter, int pageNum,
                               int pageSize) {
  // Values below 1 fall back to defaults: page 0 with size 0 asks for page 1 with 50 records. The
  // fields listed below are the ones a query can filter by; others set in filter, such as
  // realQuantity, are not sent.
  ordered_json body = {{"pageNum", pageNum < 1 ? 1 : pageNum},
                       {"pageSize", pageSize < 1 ? 50 : pageSize}};
  AddIfSet(body, "id", filter.id);
  AddIfSet(body, "carNo", filter.carNo);
  AddIfSet(body, "carNoLike", filter.carNoLike);
  AddIfSet(body, "arriveType", filter.arriveType);
  AddIfSet(body, "arriveNo", filter.arriveNo);
  AddIfSet(body, "arriveSerial", filter.arriveSerial);
  AddIfSet(body, "arriveTime", filter.arriveTime);
  AddIfSet(body, "arriveWeighTime", filter.arriveWeighTime);
  AddIfSet(body, "leaveNo", filter.leaveNo);
  AddIfSet(body, "leaveSerial", filter.leaveSerial);
  AddIfSet(body, "leaveWeighTime", filter.leaveWeighTime);
  AddIfSet(body, "leaveTime", filter.leaveTime);
  AddIfSet(body, "loadometerNo1", filter.loadometerNo1);
  AddIfSet(body, "loadometerNo2", filter.loadometerNo2);
  AddIfSet(body, "nfcId", filter.nfcId);
  AddIfSet(body, "nfcUuid", filter.nfcUuid);
  AddIfSet(body, "tFlag", filter.tFlag);
  AddIfSet(body, "tMark", filter.tMark);
  AddIfSet(body, "sort", filter.sort);
  AddIfSet(body, "note", filter.note);
  AddIfSet(body, "externalCode", filter.externalCode);
  return bo.PostJson("api/sys/getBaseWeightPage", JsonText(body), true);
}

void GetBaseWeightPage(UnitScalora& bo, const TSCBaseWeight& filter, int pageNum, int pageSize,
                       std::string& reply) {
  // The caller's text is set whether or not debug logging is on.
  reply = PostBaseWeightPage(bo, filter, pageNum, pageSize);
  // Masking reads the whole reply: not for a line nobody writes.
  if (bo.Log().DebugLogEnabled())
    bo.Log().DebugLog(BaseWeightPageLogLine(reply), kBaseWeightPageLog);
}

std::string BaseWeightPageLogLine(std::string_view reply) {
  return "称重查询接口" + MaskSecrets(reply);
}

bool FindOnSiteWeight(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::OnSite);
}
// The caller's carNo is dropped and replaced by the plate of the record found, so save it first if
// it is still needed.
bool FindWeightByArriveNo(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::ArriveNo);
}
bool FindWeightByNfcUuid(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::NfcUuid);
}
bool FindWeightByArriveSerial(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::ArriveSerial);
}
bool FindWeightByLeaveSerial(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::LeaveSerial);
}

std::optional<TSCBaseWeight> StoredUnderSerial(UnitScalora& bo, std::string_view plate, bool arrive,
                                               const std::string& serial) {
  // Starts from an empty record so that plate and serial are the only conditions. A blank serial
  // gives nullopt without a query, just as an unanswered one does, so nullopt must not be read as
  // "not stored".
  TSCBaseWeight stored;
  stored.carNo = std::string(plate);
  (arrive ? stored.arriveSerial : stored.leaveSerial) = serial;
  if (!FindWeight(bo, stored, arrive ? Lookup::ArriveSerial : Lookup::LeaveSerial))
    return std::nullopt;
  return stored;
}

void BaseWeightFromJson(TSCBaseWeight& r, const ordered_json& item) {
  ForEachTextField(r, [&](std::string_view name, std::string& field) {
    // Missing keys overwrite as well, so r takes on the listed item rather than merging with it.
    // The two excluded fields and result keep what they had.
    if (name != "carNoLike" && name != "message") field = JsonAsText(item, name);
  });
}

}  // namespace velmar
