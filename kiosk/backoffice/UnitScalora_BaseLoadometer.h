/*
 * Defines the device record and the back-office setting as plain text fields, together with the
 * functions that fetch, save and clear them. UnitScalora holds one device record and an array of
 * settings; the functions take that object for its connection and log, and write their results
 * into the record passed in or into the array. The setting codes listed here fix which settings
 * the kiosk keeps and serve as the keys for matching replies. The two field visitors let other
 * code walk a record's texts by name.
 */
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace velmar {

// Declared only: UnitScalora.h includes this header and holds these structs by value, so including
// it back would make a circle.
class UnitScalora;

// The device record of this weighbridge, fetched by the kiosk's device id.
struct TSCBaseLoadometer {
  // The key for both LoadDevice and SaveDevice, which return false without a request when it is
  // blank. No reply overwrites it.
  std::string deviceId;
  std::string id;
  std::string loadometerNo;
  std::string loadometerName;
  std::string loadometerPhone;
  // Kept by ClearDevice, but LoadDevice empties it and the password itself before each fetch.
  std::string loginUser;
  std::string loginPassword;
  // Holds a digest, not the typed password: LoadDevice hands it unchanged to UnitScalora, which
  // compares it with Md5Lower(Md5Lower(typed)).
  std::string reprintPassword;
  std::string tFlag;
  std::string tMark;
  std::string commPort;
  std::string commRate;
  std::string commParity;
  std::string commStopBits;
  std::string commByteSize;
  std::string commFlag;
  // Comma text with the numbers that SplitCommReadByte spreads over slots 1 to 8.
  std::string commReadByte;
  // A copy of loadometerNo, set by LoadDevice; it does not come from the commReadByte list.
  std::string sameLoadometerNo0;
  std::string sameLoadometerNo1;
  std::string sameLoadometerNo2;
  std::string sameLoadometerNo3;
  std::string sameLoadometerNo4;
  std::string sameLoadometerNo5;
  std::string sameLoadometerNo6;
  std::string sameLoadometerNo7;
  std::string sameLoadometerNo8;
  int state = -1;
  std::string message;
};

// One back-office setting; configName holds the value the kiosk reads.
struct TSCBaseConfig {
  std::string id;
  // The lookup key, set from kBaseConfigCodes in UnitScalora's constructor. Neither the clearing
  // nor the replies change it.
  std::string code;
  std::string configName;
  std::string configValue2;
  std::string configValue3;
  std::string note;
  std::string tFlag;
  std::string tMark;
  std::string createTime;
  // Becomes 0 when GetBaseConfigByCode succeeds and goes back to -1 when the next such fetch
  // begins. LoadConfigPage does not touch it, so an entry filled from the page may still say -1.
  int state = -1;
  // The server's msg from the last GetBaseConfigByCode; empty if that reply could not be parsed.
  std::string message;
};

// The setting codes the kiosk keeps, in the order of UnitScalora::BaseConfigs.
inline constexpr std::array<std::string_view, 24> kBaseConfigCodes = {"internalTransfer",
                                                                      "internalTransferExternal",
                                                                      "Harlo2",
                                                                      "Harlo2External",
                                                                      "Download",
                                                                      "DownloadExternal",
                                                                      "DownloadVersion",
                                                                      "arriveType",
                                                                      "enableSpeech",
                                                                      "enablePopup",
                                                                      "enableNFCMaterialCar",
                                                                      "enableBaseInLoad",
                                                                      "enableBaseInLoad2",
                                                                      "enableCarRepeat",
                                                                      "operatePWD",
                                                                      "updateWeight",
                                                                      "printCompany",
                                                                      "printSubTitle",
                                                                      "printTimeLen",
                                                                      "printMode",
                                                                      "netWeightRate",
                                                                      "netWeightRateMin",
                                                                      "qrcodeInternalTransfer",
                                                                      "harlo2_nfcFlag"};

// Calls f with the name and a reference to each text field, so f can read or, on a non-const
// record, change it. A const record passes const strings. state is left out as it is no text. The
// login and the reprint password are among the fields, so an f that logs or shows them has to mask
// them itself. A text field added to the struct must be added here by hand.
template <class Rec, class F>
void ForEachTextField(Rec& r, F&& f)
  requires std::is_same_v<std::remove_const_t<Rec>, TSCBaseLoadometer>
{
  f("deviceId", r.deviceId);
  f("id", r.id);
  f("loadometerNo", r.loadometerNo);
  f("loadometerName", r.loadometerName);
  f("loadometerPhone", r.loadometerPhone);
  f("loginUser", r.loginUser);
  f("loginPassword", r.loginPassword);
  f("reprintPassword", r.reprintPassword);
  f("tFlag", r.tFlag);
  f("tMark", r.tMark);
  f("commPort", r.commPort);
  f("commRate", r.commRate);
  f("commParity", r.commParity);
  f("commStopBits", r.commStopBits);
  f("commByteSize", r.commByteSize);
  f("commFlag", r.commFlag);
  f("commReadByte", r.commReadByte);
  f("sameLoadometerNo0", r.sameLoadometerNo0);
  f("sameLoadometerNo1", r.sameLoadometerNo1);
  f("sameLoadometerNo2", r.sameLoadometerNo2);
  f("sameLoadometerNo3", r.sameLoadometerNo3);
  f("sameLoadometerNo4", r.sameLoadometerNo4);
  f("sameLoadometerNo5", r.sameLoadometerNo5);
  f("sameLoadometerNo6", r.sameLoadometerNo6);
  f("sameLoadometerNo7", r.sameLoadometerNo7);
  f("sameLoadometerNo8", r.sameLoadometerNo8);
  f("message", r.message);
}

// The same walk for a setting. The requires clauses exclude each other, so the record's type picks
// the overload, and any other type fails to compile.
template <class Rec, class F>
void ForEachTextField(Rec& r, F&& f)
  requires std::is_same_v<std::remove_const_t<Rec>, TSCBaseConfig>
{
  f("id", r.id);
  f("code", r.code);
  f("configName", r.configName);
  f("configValue2", r.configValue2);
  f("configValue3", r.configValue3);
  f("note", r.note);
  f("tFlag", r.tFlag);
  f("tMark", r.tMark);
  f("createTime", r.createTime);
  f("message", r.message);
}

// Device record: empties the fetched fields; deviceId, loginUser,
// loginPassword, state and message are kept.
void ClearDevice(TSCBaseLoadometer& r);
// Fetches the record of r.deviceId; on success a non-empty reprintPassword
// becomes bo's OperatorPassword.
bool LoadDevice(UnitScalora& bo, TSCBaseLoadometer& r);
// Fills sameLoadometerNo1..8 from commReadByte.
void SplitCommReadByte(TSCBaseLoadometer& r);
// Saves the six editable fields.
bool SaveDevice(UnitScalora& bo, TSCBaseLoadometer& r);

// Settings.
void ClearConfig(TSCBaseConfig& c);
// Fills c from one reply item and leaves code, state and message as they were; the caller has to
// match the item to the right code first.
void BaseConfigFromJson(TSCBaseConfig& c, const nlohmann::json& item);
void BaseConfigFromJson(TSCBaseConfig& c, const nlohmann::ordered_json& item);
// Fetches one setting by c.code.
bool GetBaseConfigByCode(UnitScalora& bo, TSCBaseConfig& c);
// Fetches all settings into bo.BaseConfigs.
bool LoadConfigPage(UnitScalora& bo);

}  // namespace velmar
