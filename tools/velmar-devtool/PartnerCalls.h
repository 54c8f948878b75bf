#pragma once
// What every partner system's `call` shares: one client object, the --arg
// values and the --record object in, and the result, record and out text that
// PrintCallResult shows.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "common/AppPaths.h"
#include "common/velmarLogUnit.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"
#include "tools/velmar-devtool/CallSystems.h"

namespace devtool {

// A record whose JSON carries more than its field table specialises this.
template <class R>
struct RecordExtras {
  static void FromJson(R&, const velmar::ordered_json&) {}
  static void ToJson(const R&, velmar::ordered_json&) {}
};

template <class Client>
struct PartnerCall {
  using ordered_json = velmar::ordered_json;

  Client& client;
  const std::vector<std::string>& args;
  const ordered_json& recordIn;
  ordered_json result;
  ordered_json record = ordered_json::object();
  std::string out;
  bool ok = true;

  std::string Arg(size_t i, const std::string& fallback = {}) const {
    return i < args.size() ? args[i] : fallback;
  }
  int IntArg(size_t i, int fallback) const {
    try {
      return i < args.size() ? std::stoi(args[i]) : fallback;
    } catch (...) {
      return fallback;
    }
  }
  void Bool(bool v) {
    result = v;
    ok = v;
  }
  // A reply text: shown as JSON, kept whole in "out", ok when its code is "0".
  void Reply(const std::string& text) {
    result = ReplyValue(text);
    out = text;
    auto j = velmar::ParseJsonObject(text);
    ok = j && velmar::ReplyAccepted(*j, velmar::MissingCode::Refusal);
  }
  // An out text: the result is whether it was filled.
  void Out(const std::string& text) {
    out = text;
    Bool(!text.empty());
  }
  // An operation on one record: filled from --record (field names, "state"
  // too), run, shown after the call.
  template <class R, class Op>
  void OnRecord(const velmar::FieldTable<R>& table, Op op) {
    R r;
    velmar::FieldsFromNames(r, recordIn, table);
    RecordExtras<R>::FromJson(r, recordIn);
    if (const ordered_json* s = velmar::JsonMember(recordIn, "state"))
      r.state = static_cast<int>(velmar::JsonAsNumber(s));
    op(r);
    ordered_json rec = {{"state", r.state}};
    rec.update(velmar::FieldsToJson(r, table));
    RecordExtras<R>::ToJson(r, rec);
    record = MaskedRecord(rec);
  }
};

// Builders of the usual operation shapes, and the run of one operation, for
// one client type (constructed on the system clock and a log set up here).
template <class Client>
struct PartnerOps {
  using Call = PartnerCall<Client>;
  using Operation = std::function<void(Call&)>;
  using Table = std::map<std::string, Operation>;

  static std::vector<std::string> Names(const Table& ops) {
    std::vector<std::string> names;
    for (const auto& [name, op] : ops) names.push_back(name);
    return names;
  }

  // One operation against the server named by --server, logged below the
  // program folder; prints {"result","record","out"}.
  static int Run(const Table& ops, const char* system, const std::string& operation,
                 const Args& a) {
    auto found = ops.find(operation);
    if (found == ops.end()) {
      std::cerr << "unknown " << system << " operation " << operation << "\n";
      return kUsage;
    }
    auto recordIn = RecordArg(a);
    if (!recordIn) return kUsage;
    const auto args = a.All("arg");
    velmar::LogUnit log(velmar::AppDir() / "Log");
    Client client(velmar::SystemTime(), log);
    client.SetServer(
        a.Get("server").value_or(client.ServerUrl()), a.Get("user").value_or(client.LoginUser()),
        a.Get("password").value_or(client.LoginPassword()), a.Get("minutes").value_or("30"), false);
    Call c{client, args, *recordIn, nullptr, velmar::ordered_json::object(), {}, true};
    found->second(c);
    return PrintCallResult(c.result, c.record, c.out, c.ok);
  }

  // The operations every client has besides its records, added to ops: how
  // it resolves a path against its server, and a raw post (--arg PATH
  // --arg BODY --arg TOKEN, "0" to post without the token).
  static Table WithClientOps(Table ops) {
    ops.emplace("ResolveUrl", [](Call& c) { c.result = c.client.ResolveUrl(c.Arg(0)); });
    ops.emplace("PostJson", [](Call& c) {
      c.Reply(c.client.PostJson(c.Arg(0), c.Arg(1, "{}"), c.Arg(2, "1") != "0"));
    });
    return ops;
  }

  // Makes `call SYSTEM` run the operations that ops() lists.
  static bool Register(const char* system, const Table& (*ops)()) {
    return RegisterCallSystem(
        system,
        [system, ops](const std::string& operation, const Args& a) {
          return Run(ops(), system, operation, a);
        },
        Names(ops()));
  }

  template <class R, class F>
  static Operation BoolOp(const velmar::FieldTable<R>& (*table)(), F f) {
    return [table, f](Call& c) {
      c.template OnRecord<R>(table(), [&](R& r) { c.Bool(f(c.client, &r)); });
    };
  }
  // Operations that give an out reply text.
  template <class R, class F>
  static Operation OutOp(const velmar::FieldTable<R>& (*table)(), F f) {
    return [table, f](Call& c) {
      c.template OnRecord<R>(table(), [&](R& r) {
        std::string text;
        f(c.client, &r, text);
        c.Out(text);
      });
    };
  }
  // --arg PAGE --arg SIZE (1 and 100 when left out).
  template <class R, class F>
  static Operation PageOp(const velmar::FieldTable<R>& (*table)(), F f) {
    return [table, f](Call& c) {
      c.template OnRecord<R>(
          table(), [&](R& r) { c.Reply(f(c.client, &r, c.IntArg(0, 1), c.IntArg(1, 100))); });
    };
  }
  // --arg JSON_OBJECT read into the record.
  template <class R, class F>
  static Operation FromJsonOp(const velmar::FieldTable<R>& (*table)(), F f) {
    return [table, f](Call& c) {
      c.template OnRecord<R>(table(), [&](R& r) {
        auto obj = velmar::ParseJsonObject(c.Arg(0));
        const velmar::ordered_json* p = obj ? &*obj : nullptr;
        if constexpr (std::is_void_v<decltype(f(&r, p))>) {
          f(&r, p);
          c.result = nullptr;
        } else {
          c.Bool(f(&r, p));
        }
      });
    };
  }
};

}  // namespace devtool
