/*
 * Queries the back office for delivery goods lines and fills a record from the first one.
 * LoadBaseWeightDetail builds a narrow filter, has GetBaseWeightDetailPage post it, then parses
 * and checks the reply before DetailFromObject copies the line. The result field starts at -1 and
 * becomes 0 only at the very end, so an early return counts as a failure.
 */
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

bool DetailFromObject(TSCBaseWeightDetail& r, const ordered_json& item) {
  if (!item.is_object()) return false;
  ForEachTextField(r, [&](std::string_view name, std::string& field) {
    // carNoLike is a search term, so the caller's value survives. The other fields are
    // overwritten, with "" where the key is missing.
    if (name != "carNoLike") field = JsonAsText(item, name);
  });
  return true;
}

}  // namespace

bool BaseWeightDetailFromJson(TSCBaseWeightDetail& r, const nlohmann::ordered_json& item) {
  return DetailFromObject(r, item);
}

bool BaseWeightDetailFromJson(TSCBaseWeightDetail& r, const nlohmann::json& item) {
  return item.is_object() && DetailFromObject(r, ordered_json(item));
}

void GetBaseWeightDetailPage(UnitScalora& bo, TSCBaseWeightDetail& filter, int pageNum,
                             int pageSize, std::string& reply) {
  reply.clear();
  filter.result = -1;
  filter.message.clear();
  // Page values below 1 fall back to defaults: pageNum 0 asks for page 1, pageSize 0 for 50 lines.
  ordered_json body = {{"pageNum", pageNum < 1 ? 1 : pageNum},
                       {"pageSize", pageSize < 1 ? 50 : pageSize}};
  AddIfSet(body, "id", filter.id);
  AddIfSet(body, "arriveNo", filter.arriveNo);
  AddIfSet(body, "carNo", filter.carNo);
  AddIfSet(body, "carNoLike", filter.carNoLike);
  AddIfSet(body, "arriveType", filter.arriveType);
  AddIfSet(body, "carType", filter.carType);
  AddIfSet(body, "shipNo", filter.shipNo);
  reply = bo.PostJson("api/sys/getBaseWeightDetailPage", JsonText(body), true);
}

void LoadBaseWeightDetail(UnitScalora& bo, TSCBaseWeightDetail& r, std::string& reply) {
  reply.clear();
  r.result = -1;
  r.message.clear();
  // An empty list still ends with result 0, and the cleared id and reply then show that no line
  // was found.
  r.id.clear();
  // A fresh filter keeps leftovers in r, such as an old shipNo, from narrowing the query.
  TSCBaseWeightDetail filter;
  filter.arriveNo = r.arriveNo;
  filter.carNo = r.carNo;
  std::string text;
  GetBaseWeightDetailPage(bo, filter, 1, 9999, text);
  // Transport wording ("Recv failure ...", "reply is not JSON") is logged,
  // never shown: the driver hears the connection's own texts.
  const auto failed = [&](const char* shown, const std::string& why) {
    bo.Log().ErrorLog("查询称重明细接口报错" + why);
    r.message = shown;
  };
  constexpr const char* kNoConnection = "未能连接主服务器,查看网络连接！";
  constexpr const char* kServerError = "服务错误！请稍等后，再测试！";
  std::string why;
  auto parsed = ParseJsonObject(text, &why);
  if (!parsed) return failed(kNoConnection, why);
  if (!ReplyAccepted(*parsed, MissingCode::Refusal)) {
    const std::string msg = TrimText(JsonAsText(*parsed, "msg"));
    // The envelope of a request that failed on the way carries code -1.
    if (JsonMember(*parsed, "_COMMON_CODE_") && JsonAsNumber(*parsed, "code") == -1)
      return failed(kNoConnection, msg);
    if (msg.empty()) return failed(kServerError, MaskSecrets(JsonText(*parsed)));
    r.message = msg;
    return;
  }
  const ordered_json* list = JsonPath(*parsed, "data.list");
  if (!list || !list->is_array()) return failed(kServerError, "reply holds no line list");
  if (!list->empty()) {
    if (!DetailFromObject(r, (*list)[0])) return failed(kServerError, "line is not an object");
    // Moving the text is possible here because parsed holds its own copy of the values.
    reply = std::move(text);
  }
  r.result = 0;
}

}  // namespace velmar
