#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/velmar-devtool/Devtool.h"

namespace devtool {

// `velmar-devtool call SYSTEM OPERATION [--server URL] [--user U] [--password P]
// [--record JSON] [--arg VALUE ...]`: each client system registers its
// handler here from its own cmd_call_<system>.cpp.
using CallHandler = std::function<int(const std::string& operation, const Args& args)>;

// operations: the names the handler knows, listed when OPERATION is missing.
bool RegisterCallSystem(std::string name, CallHandler handler,
                        std::vector<std::string> operations = {});

// Prints {"result": ..., "record": {...}, "out": "..."} on one line and
// returns kOk when ok, else kFalse.
int PrintCallResult(const nlohmann::ordered_json& result, const nlohmann::ordered_json& record,
                    const std::string& out, bool ok);

// --record as a JSON object (an empty object when absent); nullopt after
// printing why when it is not an object.
std::optional<nlohmann::ordered_json> RecordArg(const Args& args);

// A reply text as JSON when it is JSON, else as a string.
nlohmann::ordered_json ReplyValue(const std::string& text);

// Values shown by the devtool never carry a secret: a non-empty value of a
// password or token key becomes "***".
nlohmann::ordered_json MaskedRecord(nlohmann::ordered_json record);

}  // namespace devtool
