#pragma once
// The write-ahead journal of the truck on the scale.
//
// Every write a weighing makes to a peer (the own record's save or update,
// a partner's gross, tare or detail, a link, a document, an unbind, a
// repeat) is a step of the truck's journal, kept in bin/LaneTruck.json with
// the truck (plate, day, entry camera, caption, weighed, ticket, last
// weighing). The file is replaced whole, atomically, at every change, so a
// kill leaves either the state before a change or the state after it.
//
// How a flow writes through it (LaneCore's journal calls):
//
//   JournalStep step;                       // or a step found open/absent
//   step.kind = kStepOwnSave;               // how it is settled (see below)
//   step.system = kSystemBackoffice;        // who it is written to
//   step.flow = w.arriveType;               // the weighing's flow
//   step.key = serial;                      // what it is looked up by
//   step.values = {{"carNo", plate}, {"weight", "30.5"}, ...};
//   if (!lane.EnterStep(step)) { ...tell kJournalFailedText, stop... }
//   ...send the request...
//   done:     lane.StepDone(step.id, what the peer stored);
//   refused:  if (!lane.StepRefused(step.id)) { in doubt: a retry's refusal }
//   unknown:  nothing: the step stays open for the settle step.
//
// A step that the settle step found done (taken false) is taken up by its
// writer at its next run: it uses step.stored instead of writing again and
// calls lane.StepTaken(step.id). lane.DropStep closes a step the lane gave
// up (its record went another way), logged.
//
// EnterStep writes the journal before the request may go out and answers
// false when it cannot: then nothing is sent. A step entered again (the same
// id: a resend under the same key after a look found nothing) counts its
// sends; a refusal of a resend says nothing of the first send and leaves the
// step open.
//
// Settling: LaneCore::SettleSteps runs before anything else can write for
// the lane (start, press, swipe, plate change, reprint, operator command).
// It hands each open step to the settle function registered for its kind
// (StepSettles, filled by the weighing and the flows); the function looks
// the step up at its peer by its key and answers:
//   kDone        the peer holds it: the function fills step.stored (the
//                peer's values, never the scale's reading);
//   kAbsent      the peer holds nothing under the key: the step may be sent
//                again under the same key (it stays open, marked absent);
//   kUnanswered  the peer did not answer: the step stays open and the lane
//                waits (a new weighing is refused meanwhile);
//   kVoid        the step can no longer apply (its record went another way):
//                it is closed as refused and logged.
//   kRefused     the peer refused the step's send and a look found nothing
//                under its key: it is closed as refused, and the failure
//                log keeps it, with the peer's words (step.stored["msg"]),
//                for a person to enter.
//   kDamaged     the step cannot be looked up (a kind the lane does not
//                know, an own record's write without its serial): only a
//                damaged journal holds one. It stays open, the failure log
//                says so once, and the driver is sent to the staff.
// A kind with no settle function stays open.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

class LaneCore;

// Kinds of step the lane itself writes. The own record's write of a plain
// weighing completes the lane when it is found stored; the one of a partner
// flow is only recorded, and its flow takes the stored record up.
inline constexpr std::string_view kStepOwnSave = "own.save";
inline constexpr std::string_view kStepOwnUpdate = "own.update";
inline constexpr std::string_view kStepFlowSave = "flow.save";
inline constexpr std::string_view kStepFlowUpdate = "flow.update";

// Systems a step is written to.
inline constexpr std::string_view kSystemBackoffice = "backoffice";
inline constexpr std::string_view kSystemInternal = "internal";
inline constexpr std::string_view kSystemPhaseTwo = "phase2";

struct JournalStep {
  enum class State { kOpen, kDone, kRefused };
  std::string id;      // given by EnterStep, unique within the truck's journal
  std::string kind;    // chooses the settle function
  std::string system;  // the peer it is written to
  std::string flow;    // the weighing's flow text
  std::string key;     // serial, card serial, trip or record id
  std::map<std::string, std::string> values;  // what it carries
  State state = State::kOpen;
  std::map<std::string, std::string> stored;  // done: what the peer holds
  int sends = 0;                              // times its request went out
  bool absent = false;                        // open: the last look found nothing under the key
  // Done: its writer went on from the outcome. A step done by a look waits
  // for its writer (the flow's next press) to take the stored state up.
  bool taken = false;
  // Open: it cannot be looked up (Settled::kDamaged), and the failure log
  // said so.
  bool damaged = false;

  std::string Value(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
  bool Open() const { return state == State::kOpen; }
  // Open and not known to be absent: the lane must not move on.
  bool InDoubt() const { return state == State::kOpen && !absent; }
  // Open, or done by a look and not yet taken up by its writer.
  bool Outstanding() const { return state == State::kOpen || (state == State::kDone && !taken); }
};

enum class Settled { kDone, kAbsent, kUnanswered, kVoid, kRefused, kDamaged };

// The settle function of each kind of step.
class StepSettles {
 public:
  using Settle = std::function<Settled(LaneCore& lane, JournalStep& step)>;
  void Add(std::string kind, Settle settle) { settles_[std::move(kind)] = std::move(settle); }
  const Settle* Find(std::string_view kind) const {
    const auto it = settles_.find(std::string(kind));
    return it == settles_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Settle> settles_;
};

// A record's fields that are set, and a record made from such fields: how
// an own record's stored state is kept in a step.
std::map<std::string, std::string> RecordValues(const TSCBaseWeight& w);
TSCBaseWeight RecordFromValues(const std::map<std::string, std::string>& values);

// The text under key, "" when it is missing or not text: the journal file
// is written by the lane, so anything else is a damaged file's.
std::string JournalText(const ordered_json& obj, const char* key);

ordered_json StepToJson(const JournalStep& step);
std::optional<JournalStep> StepFromJson(const ordered_json& j);

// Writes the text beside the file and renames it over the file, synced, so
// a reader finds either the old or the new text whole. False when any of it
// failed (the old file then stands).
bool ReplaceFileWhole(const std::filesystem::path& file, const std::string& text);

}  // namespace velmar
