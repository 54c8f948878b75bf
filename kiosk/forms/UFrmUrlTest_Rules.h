#pragma once
#include <string>

#include "common/Executor.h"
#include "kiosk/net/HttpClient.h"

// What the web test window does without a display: the plain GET it makes
// and the line it shows for the reply.
namespace velmar {

// One GET of url as a browser would ask it, with short time-outs and a
// bounded reply; pump runs while it waits.
HttpReply FetchForUrlTest(const std::string& url, const PumpHook& pump);

// The line the web test shows for a reply: status, type and size, or why no
// reply came.
std::string UrlTestSummary(const HttpReply& reply);

}  // namespace velmar
