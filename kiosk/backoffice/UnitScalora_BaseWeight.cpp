#include "kiosk/backoffice/UnitScalora_BaseWeight.h"

#include <initializer_list>

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

// Copies the named keys of obj into the record's fields of the same name.
void CopyKeys(TSCBaseWeight& r, const ordered_json& obj,
              std::initializer_list<std::string_view> keys) {
  ForEachTextField(r, [&](std::string_view name, std::string& field) {
    for (auto k : keys)
      if (k == name) field = JsonAsText(obj, k);
  });
}

void AddIfSet(ordered_json& body, const char* key, const std::string& value) {
  std::string t = TrimText(value);
  if (!t.empty()) body[key] = t;
}

// A write whose reply must carry the saved record in "data": a code-0 reply
// without it is an error, not an empty success.
struct RecordReply {
  std::optional<ordered_json> parsed;  // empty: an error, told by why
  const ordered_json* data = nullptr;
  bool refused = false;  // "code" is not 0
  std::string why;
};

RecordReply ReadRecordReply(const std::string& text) {
  RecordReply r;
  r.parsed = ParseJsonObject(text, &r.why);
  if (!r.parsed) return r;
  r.data = JsonMember(*r.parsed, "data");
  r.refused = !ReplyAccepted(*r.parsed, MissingCode::Zero);
  if (!r.refused && !(r.data && r.data->is_object())) {
    r.parsed.reset();
    r.why = "reply holds no record";
  }
  return r;
}

enum class Lookup { OnSite, ArriveNo, NfcUuid };

bool FindWeight(UnitScalora& bo, TSCBaseWeight& r, Lookup kind) {
  const std::string& key = kind == Lookup::OnSite     ? r.carNo
                           : kind == Lookup::ArriveNo ? r.arriveNo
                                                      : r.nfcUuid;
  const char* failText = kind == Lookup::OnSite     ? "查询在场车辆接口失败"
                         : kind == Lookup::ArriveNo ? "查询进场编号接口失败"
                                                    : "查询nfcUuid接口失败";
  const char* errorText = kind == Lookup::OnSite     ? "查询在场车辆接口报错"
                          : kind == Lookup::ArriveNo ? "查询进场编号接口报错"
                                                     : "查询nfcUuid接口报错";
  if (TrimText(key).empty()) return false;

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
    if (f != &key && (f != &r.carNo || kind != Lookup::OnSite)) f->clear();
  r.tFlag = kind == Lookup::OnSite ? "1" : "";

  std::string text;
  GetBaseWeightPage(bo, r, 1, 50, text);
  LogUnit& log = bo.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (reply && !ReplyAccepted(*reply, MissingCode::Zero)) {
    log.FailLog(failText + MaskSecrets(JsonText(*reply)));
    return false;
  }
  const ordered_json* list = reply ? JsonPath(*reply, "data.list") : nullptr;
  if (reply && !(list && list->is_array())) why = "reply holds no record list";
  if (!list || !list->is_array()) {
    log.FailLog(errorText + why);
    return false;
  }
  if (list->empty()) return true;
  const ordered_json& item = (*list)[0];
  if (!item.is_object()) {
    log.FailLog(std::string(errorText) + "record is not an object");
    return false;
  }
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
  if (kind != Lookup::OnSite) r.carNo = JsonAsText(item, "carNo");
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
  r.result = -1;
}

bool SaveBaseWeight(UnitScalora& bo, TSCBaseWeight& r) {
  if (TrimText(r.carNo).empty() || TrimText(r.arriveSerial).empty()) return false;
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
  if (r.tFlag == "2") {
    body["leaveSerial"] = r.leaveSerial;
    body["leaveWeighAmount"] = r.leaveWeighAmount;
    body["leaveImage"] = r.leaveImage;
    body["loadometerNo2"] = r.loadometerNo2;
    body["loadometerName2"] = r.loadometerName2;
  }
  const std::string bodyText = JsonText(body);
  const std::string text = bo.PostJson("api/sys/saveBaseWeight", bodyText, true);
  LogUnit& log = bo.Log();
  RecordReply reply = ReadRecordReply(text);
  // A weighing that did not land must be re-sendable by hand: the failure
  // log keeps what was sent.
  const auto keepBody = [&] { log.FailLog("首次称重接口参数" + MaskSecrets(bodyText)); };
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
    CopyKeys(r, *data,
             {"id", "arriveNo", "arriveTime", "arriveWeighTime", "leaveNo", "leaveWeighTime",
              "leaveTime", "realQuantity", "logicQuantity", "tFlag", "tMark"});
    r.result = 0;
  }
  log.DebugLog("首次称重接口结果" + MaskSecrets(text), "baseWeight_save");
  return !refused;
}

bool UpdateBaseWeight(UnitScalora& bo, TSCBaseWeight& r) {
  if (TrimText(r.id).empty() || TrimText(r.leaveSerial).empty()) return false;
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
  AddIfSet(body, "realQuantity", r.realQuantity);
  AddIfSet(body, "logicQuantity", r.logicQuantity);
  body["leaveImage"] = r.leaveImage;
  if (!TrimText(r.externalCode).empty()) body["externalCode"] = r.externalCode;
  AddIfSet(body, "note", r.note);

  const std::string bodyText = JsonText(body);
  const std::string text = bo.PostJson("api/sys/updateBaseWeight", bodyText, true);
  LogUnit& log = bo.Log();
  RecordReply reply = ReadRecordReply(text);
  const auto keepBody = [&] { log.FailLog("二次称重接口参数" + MaskSecrets(bodyText)); };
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
    CopyKeys(r, *data,
             {"arriveNo", "arriveSerial", "arriveTime", "arriveWeighTime", "arriveWeighAmount",
              "loadometerNo1", "loadometerName1", "leaveNo", "leaveWeighTime", "leaveTime",
              "realQuantity", "logicQuantity", "tFlag", "tMark"});
  }
  log.DebugLog("二次称重接口结果" + MaskSecrets(text), "baseWeight_update");
  return !refused;
}

bool UpdateExternalCode(UnitScalora& bo, TSCBaseWeight& r) {
  if (TrimText(r.id).empty() || TrimText(r.externalCode).empty()) return false;
  ordered_json body = {{"id", r.id}, {"externalCode", r.externalCode}};
  const std::string text = bo.PostJson("api/sys/updateExternalCode", JsonText(body), true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (!reply) {
    bo.Log().ErrorLog("上传接口报错" + why);
    return false;
  }
  if (!ReplyAccepted(*reply, MissingCode::Zero)) {
    bo.Log().FailLog("上传接口失败" + MaskSecrets(JsonText(*reply)));
    return false;
  }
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

void GetBaseWeightPage(UnitScalora& bo, const TSCBaseWeight& filter, int pageNum, int pageSize,
                       std::string& reply) {
  reply.clear();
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
  reply = bo.PostJson("api/sys/getBaseWeightPage", JsonText(body), true);
  bo.Log().DebugLog("称重查询接口" + MaskSecrets(reply), "baseWeight_list");
}

bool FindOnSiteWeight(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::OnSite);
}
bool FindWeightByArriveNo(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::ArriveNo);
}
bool FindWeightByNfcUuid(UnitScalora& bo, TSCBaseWeight& r) {
  return FindWeight(bo, r, Lookup::NfcUuid);
}

}  // namespace velmar
