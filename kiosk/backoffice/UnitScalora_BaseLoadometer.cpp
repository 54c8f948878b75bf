/*
 * Moves device records and settings between the back office's JSON replies and the kiosk's plain
 * text structs. LoadDevice empties the record, fetches it by device id, copies the fields, hands a
 * delivered password digest to UnitScalora and splits the list of related weighbridge numbers into
 * slots. Settings come one at a time through GetBaseConfigByCode or all together through
 * LoadConfigPage, and both fill a setting with ConfigFromJson. The two clear functions leave the
 * lookup keys, deviceId and code, in place because the fetches depend on them.
 */
#include "kiosk/backoffice/UnitScalora_BaseLoadometer.h"

#include "common/IniFile.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

// A template because the public overloads take both JSON types. It leaves code, state and message
// alone: code is the key the caller matched on, and the other two describe the request rather than
// the setting.
template <class Json>
void ConfigFromJson(TSCBaseConfig& c, const Json& item) {
  // An item that is not an object is read as an empty one, so the lookups below have an object to
  // work on.
  ordered_json obj = item.is_object() ? ordered_json(item) : ordered_json::object();
  c.id = JsonAsText(obj, "id");
  c.configName = JsonAsText(obj, "configName");
  c.configValue2 = JsonAsText(obj, "configValue2");
  c.configValue3 = JsonAsText(obj, "configValue3");
  c.note = JsonAsText(obj, "note");
  c.tFlag = JsonAsText(obj, "tFlag");
  c.tMark = JsonAsText(obj, "tMark");
  c.createTime = JsonAsText(obj, "createTime");
}

// Items as a comma-text list splits them: commas or blanks separate, a
// double-quoted item may hold both ("" inside it is one quote), and a
// trailing comma adds an empty item.
std::vector<std::string> SplitCommaText(std::string_view s) {
  std::vector<std::string> items;
  // The cast matters for UTF-8 text: where char is signed, bytes from 0x80 up are negative and
  // would otherwise count as blanks.
  auto blank = [](char ch) { return ch != '\0' && static_cast<unsigned char>(ch) <= ' '; };
  size_t p = 0, n = s.size();
  while (p < n && blank(s[p])) ++p;
  while (p < n) {
    std::string item;
    // Inside quotes, commas and blanks belong to the item: "a, ""b""",c gives the two items a, "b"
    // and c. Without a closing quote the item runs to the end of the text.
    if (s[p] == '"') {
      ++p;
      while (p < n) {
        if (s[p] == '"') {
          if (p + 1 < n && s[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += s[p++];
      }
    } else {
      size_t b = p;
      while (p<n&& static_cast<unsigned char>(s[p])> ' ' && s[p] != ',') ++p;
      item.assign(s.substr(b, p - b));
    }
    items.push_back(std::move(item));
    while (p < n && blank(s[p])) ++p;
    if (p < n && s[p] == ',') {
      // A comma as the last character stands before one more, empty item: 1,2, gives 1, 2 and an
      // empty text. The loop would end before adding it.
      if (p + 1 == n) items.emplace_back();
      do ++p;
      while (p < n && blank(s[p]));
    }
  }
  return items;
}

}  // namespace

// deviceId must stay out of this list: LoadDevice calls this first and reads the id afterwards, so
// clearing it would leave nothing to fetch by.
void ClearDevice(TSCBaseLoadometer& r) {
  for (std::string* f : {&r.id,
                         &r.loadometerNo,
                         &r.loadometerName,
                         &r.loadometerPhone,
                         &r.reprintPassword,
                         &r.tFlag,
                         &r.tMark,
                         &r.commPort,
                         &r.commRate,
                         &r.commParity,
                         &r.commStopBits,
                         &r.commByteSize,
                         &r.commFlag,
                         &r.commReadByte,
                         &r.sameLoadometerNo0,
                         &r.sameLoadometerNo1,
                         &r.sameLoadometerNo2,
                         &r.sameLoadometerNo3,
                         &r.sameLoadometerNo4,
                         &r.sameLoadometerNo5,
                         &r.sameLoadometerNo6,
                         &r.sameLoadometerNo7,
                         &r.sameLoadometerNo8})
    f->clear();
}

void SplitCommReadByte(TSCBaseLoadometer& r) {
  const std::string text = TrimText(r.commReadByte);
  // Blank text leaves the slots as they are, it does not empty them.
  if (text.empty()) return;
  std::string* slots[] = {&r.sameLoadometerNo1, &r.sameLoadometerNo2, &r.sameLoadometerNo3,
                          &r.sameLoadometerNo4, &r.sameLoadometerNo5, &r.sameLoadometerNo6,
                          &r.sameLoadometerNo7, &r.sameLoadometerNo8};
  auto items = SplitCommaText(text);
  // "2,5" puts 2 in slot 1 and 5 in slot 2. Items after the eighth are dropped, and slots without
  // an item keep what they held, so a caller wanting no leftovers clears the record first, as
  // LoadDevice does.
  for (size_t i = 0; i < items.size() && i < 8; ++i) *slots[i] = items[i];
}

// The record is emptied before anything can fail, so after a false return the fields of the
// previous fetch are gone, even when the device id was blank and no request was made.
bool LoadDevice(UnitScalora& bo, TSCBaseLoadometer& r) {
  ClearDevice(r);
  // ClearDevice keeps the login, so it is emptied here; otherwise an old login would outlive a
  // failed fetch.
  r.loginUser.clear();
  r.loginPassword.clear();
  const std::string deviceId = TrimText(r.deviceId);
  if (deviceId.empty()) return false;
  LogUnit& log = bo.Log();
  const std::string text = bo.PostJson("api/sys/getBaseLoadometerDeliver",
                                       JsonText(ordered_json{{"code", deviceId}}), true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (reply && !ReplyAccepted(*reply, MissingCode::Zero)) {
    log.FailLog("设备档案接口失败" + MaskSecrets(JsonText(*reply)));
    SplitCommReadByte(r);
    return false;
  }
  const ordered_json* data = reply ? JsonMember(*reply, "data") : nullptr;
  // The reply parsed well, so why is still empty and needs a reason for the log line below.
  if (reply && !(data && data->is_object())) why = "reply holds no device record";
  if (!data || !data->is_object()) {
    log.ErrorLog("设备档案接口报错" + why);
    return false;
  }
  r.id = JsonAsText(*data, "id");
  r.loadometerNo = TrimText(JsonAsText(*data, "loadometerNo"));
  r.loadometerName = TrimText(JsonAsText(*data, "loadometerName"));
  r.loadometerPhone = TrimText(JsonAsText(*data, "loadometerPhone"));
  r.loginUser = TrimText(JsonAsText(*data, "loginUser"));
  r.loginPassword = TrimText(JsonAsText(*data, "loginPassword"));
  r.reprintPassword = TrimText(JsonAsText(*data, "reprintPassword"));
  r.tFlag = JsonAsText(*data, "tFlag");
  r.tMark = JsonAsText(*data, "tMark");
  r.commPort = JsonAsText(*data, "commPort");
  r.commRate = JsonAsText(*data, "commRate");
  r.commParity = JsonAsText(*data, "commParity");
  r.commStopBits = JsonAsText(*data, "commStopBits");
  r.commByteSize = JsonAsText(*data, "commByteSize");
  r.commFlag = JsonAsText(*data, "commFlag");
  r.commReadByte = JsonAsText(*data, "commReadByte");
  // Slot 0 is this weighbridge's own number; the split below fills slots 1 to 8 with the others.
  r.sameLoadometerNo0 = r.loadometerNo;
  // Passed on as delivered, without hashing, so the record must hold the double MD5 digest that
  // CheckOperatorPassword compares with. An empty value keeps the digest already in use.
  if (!r.reprintPassword.empty()) bo.SetOperatorPassword(r.reprintPassword);
  SplitCommReadByte(r);
  return true;
}

bool SaveDevice(UnitScalora& bo, TSCBaseLoadometer& r) {
  if (TrimText(r.deviceId).empty()) return false;
  r.state = -1;
  r.message.clear();
  r.id.clear();
  // Blanks are trimmed in what is sent only; the fields of r keep the text as it was entered.
  ordered_json body = {{"deviceId", TrimText(r.deviceId)},
                       {"loadometerNo", TrimText(r.loadometerNo)},
                       {"loadometerName", TrimText(r.loadometerName)},
                       {"loadometerPhone", TrimText(r.loadometerPhone)},
                       {"reprintPassword", TrimText(r.reprintPassword)},
                       {"tMark", TrimText(r.tMark)}};
  const std::string text = bo.PostJson("api/sys/saveBaseLoadometerDevice", JsonText(body), true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (!reply) {
    // On failure message holds either the parse error, as here, or the server's own msg, as below.
    r.message = why;
    bo.Log().ErrorLog("设备档案接口修改报错" + why);
    return false;
  }
  if (!ReplyAccepted(*reply, MissingCode::Zero)) {
    r.message = JsonAsText(*reply, "msg");
    bo.Log().FailLog("设备档案接口修改失败" + MaskSecrets(JsonText(*reply)));
    return false;
  }
  return true;
}

// Leaves code, state and message: LoadConfigPage clears its entries with this and then finds them
// again by code.
void ClearConfig(TSCBaseConfig& c) {
  for (std::string* f : {&c.id, &c.configName, &c.configValue2, &c.configValue3, &c.note, &c.tFlag,
                         &c.tMark, &c.createTime})
    f->clear();
}

void BaseConfigFromJson(TSCBaseConfig& c, const nlohmann::json& item) { ConfigFromJson(c, item); }
void BaseConfigFromJson(TSCBaseConfig& c, const nlohmann::ordered_json& item) {
  ConfigFromJson(c, item);
}

bool GetBaseConfigByCode(UnitScalora& bo, TSCBaseConfig& c) {
  const std::string code = TrimText(c.code);
  if (code.empty()) return false;
  // Marks the setting as not fetched until the very end. A failure leaves the earlier values in c,
  // so state and the return value tell whether they are fresh.
  c.state = -1;
  c.message.clear();
  const std::string text =
      bo.PostJson("api/sys/getBaseConfigByCode", JsonText(ordered_json{{"code", code}}), true);
  auto reply = ParseJsonObject(text);
  if (!reply) return false;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    c.message = JsonAsText(*reply, "msg");
    return false;
  }
  const ordered_json* data = JsonMember(*reply, "data");
  if (!data || !data->is_object()) return false;
  ConfigFromJson(c, *data);
  c.message = JsonAsText(*reply, "msg");
  // Set last, once the fields are filled, so 0 means that this fetch went through.
  c.state = 0;
  return true;
}

bool LoadConfigPage(UnitScalora& bo) {
  LogUnit& log = bo.Log();
  const std::string text =
      bo.PostJson("api/sys/getBaseConfigPage",
                  JsonText(ordered_json{{"pageSize", "0"}, {"pageNum", "0"}}), true);
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (!reply) {
    log.DebugLog(why, "SCBaseConfig");
    return false;
  }
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    log.DebugLog(JsonAsText(*reply, "msg"), "SCBaseConfig");
    return false;
  }
  const ordered_json* list = JsonPath(*reply, "data.list");
  // An empty list counts as a failure, which keeps the settings the kiosk already has instead of
  // wiping them.
  if (!list || !list->is_array() || list->empty()) {
    log.DebugLog(JsonAsText(*reply, "msg"), "SCBaseConfig");
    return false;
  }
  // Built aside and swapped in whole, so a bad item never leaves the kiosk
  // with cleared settings.
  auto fresh = bo.BaseConfigs;
  for (auto& c : fresh) ClearConfig(c);
  for (const auto& item : *list) {
    if (!item.is_object()) {
      log.DebugLog("setting list holds an item that is not an object", "SCBaseConfig");
      return false;
    }
    const std::string configNo = JsonAsText(item, "configNo");
    // Codes match without case, so "OPERATEPWD" fills operatePWD. If a code comes twice the later
    // item wins, a code the kiosk does not keep is passed over, and a kept code missing from the
    // list ends up empty.
    for (auto& c : fresh)
      if (EqualsNoCase(c.code, configNo)) ConfigFromJson(c, item);
  }
  // The array's elements are assigned in place, so pointers from FindBaseConfig stay valid, but
  // the texts behind them change.
  bo.BaseConfigs = std::move(fresh);
  return true;
}

}  // namespace velmar
