/*
 * Turns journal steps and weighing records into JSON or name-to-text maps and back, and puts the
 * finished text on disk. StepToJson and StepFromJson are a pair: what the writer leaves out, the
 * reader fills with a default, so a change to one needs the other. Reading is lenient about a
 * wrong type, which counts as a missing value. ReplaceFileWhole knows nothing of steps; it takes
 * any text and reports failure by its result.
 */
#include "kiosk/main/LaneJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmar {
namespace {

const char* StateName(JournalStep::State state) {
  switch (state) {
    case JournalStep::State::kDone:
      return "done";
    case JournalStep::State::kRefused:
      return "refused";
    case JournalStep::State::kOpen:
      break;
  }
  return "open";
}

// Entries whose value is not text are skipped one by one; a missing or non-object key gives an
// empty map.
std::map<std::string, std::string> TextMap(const ordered_json& obj, const char* key) {
  std::map<std::string, std::string> m;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_object()) return m;
  for (const auto& [name, value] : it->items())
    if (value.is_string()) m[name] = value.get<std::string>();
  return m;
}

ordered_json MapJson(const std::map<std::string, std::string>& m) {
  ordered_json j = ordered_json::object();
  for (const auto& [name, value] : m) j[name] = value;
  return j;
}

}  // namespace

std::string JournalText(const ordered_json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Empty fields are left out, so RecordFromValues gives them back as the default of a fresh record.
std::map<std::string, std::string> RecordValues(const TSCBaseWeight& w) {
  std::map<std::string, std::string> m;
  ForEachTextField(w, [&](const char* key, const std::string& value) {
    if (!value.empty()) m[key] = value;
  });
  return m;
}

TSCBaseWeight RecordFromValues(const std::map<std::string, std::string>& values) {
  TSCBaseWeight w;
  ForEachTextField(w, [&](const char* key, std::string& value) {
    const auto it = values.find(key);
    if (it != values.end()) value = it->second;
  });
  return w;
}

ordered_json StepToJson(const JournalStep& s) {
  ordered_json j = {{"id", s.id},
                    {"kind", s.kind},
                    {"system", s.system},
                    {"flow", s.flow},
                    {"key", s.key},
                    {"values", MapJson(s.values)},
                    {"state", StateName(s.state)}};
  // Written only when set, which keeps plain steps short; StepFromJson reads their absence as
  // empty or false.
  if (!s.stored.empty()) j["stored"] = MapJson(s.stored);
  j["sends"] = s.sends;
  if (s.absent) j["absent"] = true;
  if (s.taken) j["taken"] = true;
  if (s.damaged) j["damaged"] = true;
  return j;
}

std::optional<JournalStep> StepFromJson(const ordered_json& j) {
  if (!j.is_object()) return std::nullopt;
  JournalStep s;
  s.id = JournalText(j, "id");
  s.kind = JournalText(j, "kind");
  // The id finds a step again and the kind chooses its settle function, so a step without either
  // is not restored.
  if (s.id.empty() || s.kind.empty()) return std::nullopt;
  s.system = JournalText(j, "system");
  s.flow = JournalText(j, "flow");
  s.key = JournalText(j, "key");
  s.values = TextMap(j, "values");
  s.stored = TextMap(j, "stored");
  const std::string state = JournalText(j, "state");
  // An unknown or missing state counts as open, so the step is looked up rather than taken as
  // finished.
  s.state = state == "done"      ? JournalStep::State::kDone
            : state == "refused" ? JournalStep::State::kRefused
                                 : JournalStep::State::kOpen;
  const auto sends = j.find("sends");
  // Without a count one send is assumed: entering the step again makes it 2, and a refusal then
  // leaves it open.
  s.sends = sends != j.end() && sends->is_number_integer() ? sends->get<int>() : 1;
  const auto absent = j.find("absent");
  s.absent = absent != j.end() && absent->is_boolean() && absent->get<bool>();
  const auto taken = j.find("taken");
  s.taken = taken != j.end() && taken->is_boolean() && taken->get<bool>();
  const auto damaged = j.find("damaged");
  s.damaged = damaged != j.end() && damaged->is_boolean() && damaged->get<bool>();
  return s;
}

bool ReplaceFileWhole(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::string tmp = file.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  // A write may take only part: after 4 of 10 bytes the next starts at byte 4. An interrupted call
  // is repeated.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      ok = false;
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content. Calling first and testing ok last closes the descriptor even after a
  // failure.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  // Syncing the folder makes the rename itself last through a power cut; the result stays true
  // regardless, since the new file is already in place.
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace velmar
