#pragma once
// What a fake peer was asked, read from its journal by path.
#include <string>
#include <string_view>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::test {

// The journal lines of the requests the peer took at path, oldest first. The
// path as the request line has it ("/api/sys/login") or without its first
// slash ("api/sys/login").
inline std::vector<fake::ordered_json> RequestsAt(const fake::FakePeer& peer,
                                                  std::string_view path) {
  const std::string wanted = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  std::vector<fake::ordered_json> out;
  for (auto& r : peer.Journal())
    if (r["path"] == wanted) out.push_back(std::move(r));
  return out;
}

// The bodies of those requests, read as JSON.
inline std::vector<fake::ordered_json> BodiesAt(const fake::FakePeer& peer, std::string_view path) {
  std::vector<fake::ordered_json> out;
  for (const auto& r : RequestsAt(peer, path))
    out.push_back(fake::ordered_json::parse(r["body"].get<std::string>()));
  return out;
}

// The body of the last request at path, read as JSON; null when there was none.
inline fake::ordered_json LastBodyAt(const fake::FakePeer& peer, std::string_view path) {
  auto bodies = BodiesAt(peer, path);
  return bodies.empty() ? fake::ordered_json() : std::move(bodies.back());
}

}  // namespace velmar::test
