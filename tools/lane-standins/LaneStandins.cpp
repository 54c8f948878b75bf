#include "tools/lane-standins/LaneStandins.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <map>
#include <utility>

#include "common/IniFile.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmConfig_carCamera_Rules.h"
#include "kiosk/forms/UFrmConfig_scalora_Rules.h"
#include "kiosk/forms/UFrmNFCMaterialCar_Rules.h"
#include "kiosk/forms/UFrmNFC_CardSteps.h"
#include "kiosk/forms/UFrmUrlTest_Rules.h"
#include "kiosk/forms/UFrmVersion_Rules.h"
#include "kiosk/forms/UFrmWeightUrl_Rules.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/net/ScaleServiceClient.h"
#include "tools/plate-camera-sim/Jpeg.h"

namespace velmar::lane {

// The name goes in first and ordered_json keeps insertion order, so "ev" leads each printed line
// and the other fields follow in the order the caller adds them.
ordered_json Event(std::string_view name) {
  ordered_json e = ordered_json::object();
  e["ev"] = std::string(name);
  return e;
}

// Indent -1 keeps the event on a single line, and line breaks inside texts come out escaped, so a
// reader can split the stream at newlines. Write and flush happen under one lock: events from
// several threads do not mix, and each is out before Print returns.
void EventPrinter::Print(const ordered_json& event) {
  // Texts the lane got from outside may hold bytes that are not UTF-8.
  const std::string line = event.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::lock_guard lock(m_);
  out_ << line << '\n';
  out_.flush();
}

// Upper-case pairs with one blank between them: the bytes 0A FF become "0A FF", and empty input
// gives "". The loop variable is unsigned because a signed char of 0x80 or more would shift to a
// negative index into digits.
std::string HexPairs(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---- clock ----

void ScriptClock::Set(std::chrono::system_clock::time_point now) {
  std::lock_guard lock(m_);
  // The first Set leaves real time for scripted time. It pairs the real steady reading with the
  // manual clock's own, so SteadyNow goes on from where the real steady clock stood. standing_ is
  // raised last because Now and SteadyNow test it outside this lock and use the manual clock from
  // then on.
  if (!standing_) {
    steadyBase_ = std::chrono::steady_clock::now();
    manualBase_ = manual_.SteadyNow();
    manual_.Set(now);
    standing_ = true;
    return;
  }
  // A later time is reached by advancing by the difference: from 10:00:00 to 10:00:05 is an
  // advance of 5 seconds. The same or an earlier time goes through Set, so the manual clock is not
  // asked to advance by zero or a negative span.
  const auto before = manual_.Now();
  if (now > before)
    manual_.Advance(now - before);
  else
    manual_.Set(now);
}

std::chrono::system_clock::time_point ScriptClock::Now() const {
  if (!standing_) return std::chrono::system_clock::now();
  return manual_.Now();
}

// Shifts the manual clock's steady time onto the real one. With a real base of 100 s, a manual
// base of 0 s and a manual reading of 5 s the result is 105 s. Deadlines taken before the first
// Set therefore stay comparable with later readings.
std::chrono::steady_clock::time_point ScriptClock::SteadyNow() const {
  if (!standing_) return std::chrono::steady_clock::now();
  std::lock_guard lock(m_);
  return steadyBase_ + (manual_.SteadyNow() - manualBase_);
}

std::optional<std::chrono::system_clock::time_point> ParseLocalTime(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS, digits where digits belong.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  // from_chars accepts a leading minus and stops at the first character that is no digit, so the
  // sign and the end position are both checked. "-5" and "5 " in a two-character field are
  // refused.
  auto number = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    const char* b = text.data() + at;
    const auto [end, ec] = std::from_chars(b, b + len, v);
    if (ec != std::errc() || end != b + len || *b == '-' || *b == '+') return std::nullopt;
    return v;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Signs were refused above, so hour, minute and second need only an upper bound. Day 31 passes
  // here for every month; whether the month has that day is settled after mktime.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // -1 lets the C library decide whether daylight saving time applies on that date; 0 or 1 would
  // force one reading and could shift the result by an hour.
  tm.tm_isdst = -1;
  // mktime normalises its argument in place, so the fields as asked are kept for comparison.
  // 2023-02-31 comes back as 3 March: day and month differ, and the text is refused.
  const std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime moves a 31st of a short month on: such a date is no date.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon)
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

// ---- scale service ----

int CurtainCodeOf(const std::set<int>& broken) {
  // The service's table: one code for each set of broken inputs X1..X4.
  static const std::map<std::set<int>, int> kCodes = {
      {{}, 0},         {{1}, 1},        {{2}, 2},        {{3}, 3},
      {{4}, 4},        {{1, 2}, 5},     {{1, 3}, 6},     {{1, 4}, 7},
      {{2, 3}, 8},     {{2, 4}, 9},     {{3, 4}, 10},    {{1, 2, 3}, 11},
      {{1, 2, 4}, 12}, {{1, 3, 4}, 13}, {{2, 3, 4}, 14}, {{1, 2, 3, 4}, 15}};
  // A set as key makes the order in which curtains were added irrelevant and drops duplicates: {4,
  // 2} and {2, 4} both find code 9. The table holds all 16 subsets of 1 to 4, so -1 means that
  // some number lies outside that range.
  const auto it = kCodes.find(broken);
  return it == kCodes.end() ? -1 : it->second;
}

namespace {

// 1..4 for "X1".."X4" (any case, blanks around), else 0.
int ServiceInput(std::string_view name) {
  // The range test on the second character comes before the subtraction, so the result is 1 to 4.
  // Callers use 0 as "no such input" directly in an if.
  const std::string n = TrimText(name);
  if (n.size() != 2 || (n[0] != 'X' && n[0] != 'x') || n[1] < '1' || n[1] > '4') return 0;
  return n[1] - '0';
}

}  // namespace

// Translates broken curtains into the service's inputs by way of the settings. Curtain 1 on X1 and
// curtain 2 on X3, both broken, give {1, 3} and code 6. Two curtains on the same input count once,
// and a broken curtain whose input is not X1 to X4 adds nothing, so alone it yields code 0.
int CurtainCodeOf(const CurtainState& curtains, const LaneSettings& settings) {
  std::set<int> broken;
  if (curtains.curtain1)
    if (int input = ServiceInput(settings.curtain1Input)) broken.insert(input);
  if (curtains.curtain2)
    if (int input = ServiceInput(settings.curtain2Input)) broken.insert(input);
  return CurtainCodeOf(broken);
}

ScaleReading ScriptedScale::Query(std::string_view url) {
  // Without a body the whole service counts as unreachable. This comes before the curtain check,
  // so a curtain query fails in the same way as a weight query.
  if (!body_) return ReadingFromFailure(-1, "Couldn't connect to server");
  // The settings are fetched on every query, so a change made in the lane's settings form counts
  // from the next query on. Without a settings hook the defaults of LaneSettings apply.
  const LaneSettings settings = settings_ ? settings_() : LaneSettings{};
  const std::string source = TrimText(settings.curtainSource);
  // The curtain source may also name a PLC, hence the test for "http". The url must equal the
  // source apart from surrounding blanks; any other url gets the scripted body. The code is sent
  // as text, for example {"code":0,"value":"6"}, and goes through the same reply reader as a
  // weight.
  if (source.find("http") != std::string::npos && TrimText(url) == source) {
    ordered_json reply = {{"code", 0},
                          {"value", std::to_string(CurtainCodeOf(curtains_, settings))}};
    return ReadingFromReply(reply.dump());
  }
  return ReadingFromReply(*body_);
}

// ---- PLC ----

std::optional<int> PlcInputIndex(std::string_view input) {
  // Maps an input name to its place in the bits that ReadArea returns. The numbering skips 8 and
  // 9, as octal does: X0 to X7 are 0 to 7, and X10 to X13 follow as 8 to 11. Any other name gives
  // nullopt, which ReadArea takes as an input that sets no bit.
  const std::string n = TrimText(input);
  if (n.size() < 2 || (n[0] != 'X' && n[0] != 'x')) return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(n.data() + 1, n.data() + n.size(), v);
  if (ec != std::errc() || end != n.data() + n.size() || n[1] == '-' || n[1] == '+')
    return std::nullopt;
  // The length tests refuse leading zeros: "X07" parses as 7 but has three characters. In the
  // second range 2 is taken off for the skipped numbers, so X12 becomes 10.
  if (v >= 0 && v <= 7 && n.size() == 2) return v;
  if (v >= 10 && v <= 13 && n.size() == 3) return v - 2;
  return std::nullopt;
}

// Any address and port succeed. The call still has to come first, because ReadArea answers
// kNotConnected until it has been made.
bool ScriptedPlc::Connect(const std::string&, int) {
  connected_ = true;
  return true;
}

CoilBits ScriptedPlc::ReadArea(std::string_view area, int count) {
  CoilBits read;
  if (!connected_) {
    read.status = {PlcFault::kNotConnected, 0, "not connected"};
    return read;
  }
  if (count < 1 || count > 2000) {
    read.status = {PlcFault::kBadRequest, 0, "bad count"};
    return read;
  }
  // Each bit starts as '0', with index 0 for X0. An area other than X is a successful read of
  // zeros, not a fault; failures are reported through status, as in the two checks above.
  read.bits.assign(static_cast<size_t>(count), '0');
  if (!EqualsNoCase(area, "X")) return read;
  const LaneSettings settings = settings_ ? settings_() : LaneSettings{};
  // Sets the bit only if the curtain is broken, its input has a place and that place lies within
  // the requested count. With count 12 a broken curtain on X10 sets bit 8; with count 8 it is left
  // out, which keeps the index inside the string.
  auto set = [&](bool broken, const std::string& input) {
    const auto i = PlcInputIndex(input);
    if (broken && i && *i < count) read.bits[static_cast<size_t>(*i)] = '1';
  };
  set(curtains_.curtain1, settings.curtain1Input);
  set(curtains_.curtain2, settings.curtain2Input);
  return read;
}

// ---- plate cameras ----

bool RecordingIceSdk::Open(IceHandle handle) const {
  // Handle 0 is refused outright, so it can serve callers as "no connection". The lock is released
  // on return, which lets the calls below go on to print without holding it.
  std::lock_guard lock(m_);
  return handle != 0 && open_.count(handle) != 0;
}

// Hands a plate result to the callback registered for the handle. The connection is copied under
// the lock and called after its release, because a callback may come straight back into methods
// here that take the same lock. A Close that falls between the two does not stop this call, so the
// context must still be alive then. True means the handle was open, even if it has no callback.
bool RecordingIceSdk::Report(IceHandle handle, const IcePlateResult& result) {
  Connection c;
  {
    std::lock_guard lock(m_);
    const auto it = open_.find(handle);
    if (handle == 0 || it == open_.end()) return false;
    c = it->second;
  }
  if (c.callback) c.callback(c.context, result);
  return true;
}

void RecordingIceSdk::ICE_IPCSDK_Fini() {
  std::lock_guard lock(m_);
  open_.clear();
}

IceHandle RecordingIceSdk::ICE_IPCSDK_OpenPreview(const std::string&, int, int, std::uintptr_t,
                                                  IcePlateCallback callback, void* context) {
  std::lock_guard lock(m_);
  // Numbers keep counting up after Close and Fini, so a handle kept from an earlier connection
  // does not come to match a later one.
  const IceHandle handle = ++next_;
  open_[handle] = {callback, context};
  return handle;
}

void RecordingIceSdk::ICE_IPCSDK_Close(IceHandle handle) {
  std::lock_guard lock(m_);
  open_.erase(handle);
}

int RecordingIceSdk::ICE_IPCSDK_GetStatus(IceHandle handle) { return Open(handle) ? 1 : 0; }

// Prints the effect in place of moving a gate. A handle that is not open returns 0 and prints
// nothing, so an event in the output means the lane used a live connection. The serial and voice
// calls below follow the same rule.
int RecordingIceSdk::ICE_IPCSDK_OpenGate(IceHandle handle) {
  if (!Open(handle)) return 0;
  ordered_json e = Event("gate");
  e["cam"] = CameraOf(handle);
  events_.Print(e);
  return 1;
}

// Reports failure and leaves the output strings untouched. Plate results reach the lane through
// Report and its callback instead.
int RecordingIceSdk::ICE_IPCSDK_Trigger(IceHandle, std::string&, std::string&, std::string&,
                                        std::size_t) {
  return 0;
}

int RecordingIceSdk::ICE_IPCSDK_TransSerialPort(IceHandle handle, std::string_view bytes) {
  if (!Open(handle)) return 0;
  ordered_json e = Event("serial");
  e["cam"] = CameraOf(handle);
  e["hex"] = HexPairs(bytes);
  events_.Print(e);
  return 1;
}

int RecordingIceSdk::ICE_IPCSDK_BroadcastGroup(IceHandle handle, const std::string& clipList) {
  if (!Open(handle)) return 0;
  ordered_json e = Event("voice");
  e["cam"] = CameraOf(handle);
  e["clips"] = clipList;
  events_.Print(e);
  return 1;
}

std::string CloseUpPicture(unsigned seed) { return platesim::MakeJpeg(64, 20, seed); }
std::string ScenePicture(unsigned seed) { return platesim::MakeJpeg(160, 90, seed); }

// The event comes before the inner call, so "say" precedes whatever the inner cameras print for
// the same text, and it appears even if they return false.
bool SayPrintingCameras::SayText(int id, std::string_view text) {
  ordered_json e = Event("say");
  e["cam"] = id;
  e["text"] = std::string(text);
  events_.Print(e);
  return inner_.SayText(id, text);
}

// ---- speech, programs, window ----

bool ScriptedVideo::Snapshot(int which, std::string& file) {
  // The path is relative to the application folder, and this relative form is what the caller and
  // the event get. One counter serves every camera: a first picture from camera 1 is 1_1.jpg, and
  // the next from camera 2 is 2_2.jpg. The counter moves before the write, so a failed attempt
  // uses up its number.
  file = "Log/snapshot/" + std::to_string(which) + "_" + std::to_string(++taken_) + ".jpg";
  std::error_code ec;
  // The error code is not looked at here, because a folder that could not be made leaves the
  // stream below unopened, and the check after the write catches that.
  std::filesystem::create_directories((appDir_ / file).parent_path(), ec);
  std::ofstream out(appDir_ / file, std::ios::binary);
  out << "\xFF\xD8\xFF\xE0 snapshot";
  if (!out) return false;
  ordered_json e = Event("snapshot");
  e["camera"] = which;
  e["file"] = file;
  events_.Print(e);
  return true;
}

bool RecordingSpeech::SpeakNow(std::string_view text) {
  ordered_json e = Event("speak");
  e["text"] = std::string(text);
  events_.Print(e);
  return true;
}

// Goes through SpeakNow, so both calls print the same "speak" event in the order they are made.
bool RecordingSpeech::Speak(std::string_view text) { return SpeakNow(text); }

namespace {

// Lower case without a trailing ".exe", as the process list compares.
std::string ProgramKey(std::string_view name) {
  // Drops the folders, lowers ASCII letters without regard to locale and cuts the extension, so
  // "tools/Camera.EXE" and "camera" share the key "camera". The test for more than four characters
  // keeps a file named just ".exe" from becoming an empty key.
  std::string key = std::filesystem::path(std::string(name)).filename().string();
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".exe") == 0) key.resize(key.size() - 4);
  return key;
}

}  // namespace

// Looks at no real process: a program runs from its Start until the script reports it with
// Stopped.
bool ScriptedPrograms::Running(std::string_view name) {
  return started_.count(ProgramKey(name)) != 0;
}

void ScriptedPrograms::Stopped(std::string_view name) { started_.erase(ProgramKey(name)); }

// The event shows the file name as it was given, while the set holds the normalised key. Starting
// a program twice prints two events but keeps one entry, so a single Stopped ends it.
bool ScriptedPrograms::Start(const std::filesystem::path& program) {
  ordered_json e = Event("start");
  e["program"] = program.filename().string();
  events_.Print(e);
  started_.insert(ProgramKey(program.string()));
  return true;
}

void RecordingView::MessageChanged(const std::string& text) {
  // shown_ is empty until the first message, which is therefore printed even if its text is blank.
  // After that only a changed text gives an event.
  if (shown_ && *shown_ == text) return;
  shown_ = text;
  ordered_json e = Event("msg");
  e["text"] = text;
  events_.Print(e);
}

void PrintDialogs(ScriptedOperator& dialogs, EventPrinter& events) {
  // The handler is stored and holds the printer by reference, so the printer must outlive the
  // dialogs or at least their last closing.
  dialogs.OnClosed([&events](const ScriptedOperator::Shown& shown) {
    ordered_json e = Event("dialog");
    e["form"] = shown.form;
    e["text"] = shown.text;
    e["answer"] = shown.answer;
    events.Print(e);
  });
}

// ---- operator forms ----

void StandinForms::Cancelled(std::string_view form, const std::string& text) {
  // Has the same fields as the event for an answered dialog, so whoever reads the output can treat
  // a form that could not be worked like one the operator cancelled.
  ordered_json e = Event("dialog");
  e["form"] = std::string(form);
  e["text"] = text;
  e["answer"] = "cancel";
  events_.Print(e);
}

namespace {

// A card form's message line: prints "formmsg" when it changes.
class FormMessageLine : public CardFormView {
 public:
  FormMessageLine(EventPrinter& events, std::string_view form) : events_(events), form_(form) {}
  void ShowCardId(std::string_view) override {}
  void ShowMessage(std::string_view text) override {
    // shown_ starts as "", so a blank first message prints nothing, whereas clearing a visible
    // text prints an event with empty text. Showing the same text again is silent; a caller that
    // needs it repeated must clear the line in between.
    if (text == shown_) return;
    shown_ = text;
    ordered_json e = Event("formmsg");
    e["form"] = form_;
    e["text"] = shown_;
    events_.Print(e);
  }
  const std::string& Shown() const { return shown_; }

 private:
  EventPrinter& events_;
  std::string form_;
  std::string shown_;
};

using AnswerKind = OperatorAnswer::Kind;

// "NAME TEXT" of a "type" answer.
std::pair<std::string, std::string> TypedField(const std::string& words) {
  // Only the first blank separates, so the value may contain blanks itself: "edt_carNo AB 12"
  // gives "edt_carNo" and "AB 12". A name alone gives an empty value, which is how a script clears
  // a field.
  const size_t blank = words.find(' ');
  if (blank == std::string::npos) return {words, {}};
  return {words.substr(0, blank), TrimText(words.substr(blank))};
}

// A number written in digits alone (0, 1, ...), as an answer numbers a row,
// tile or item; nullopt when text is none.
std::optional<int> WholeNumber(std::string_view text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end test refuses trailing characters such as "3a"; empty text and numbers too large for
  // int already fail with an error code.
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// The tile of a "tile N" answer, from 1; -1 (none chosen) when N is not one.
int TileIndex(const std::string& words) {
  const int n = WholeNumber(words).value_or(0);
  return n >= 1 ? n - 1 : -1;
}

// The row number of a "row" or "cell" answer and what follows it.
struct GridAnswer {
  int row = 0;  // from 1; 0 when the first word is no row number
  std::string rest;
};
// "2 Reprint" gives row 2 and "Reprint". A first word that is missing or no number from 1 up gives
// row 0, which the list then refuses as a row it does not have.
GridAnswer GridWords(const std::string& words) {
  const auto [first, rest] = TypedField(words);
  const int n = WholeNumber(first).value_or(0);
  return {n >= 1 ? n : 0, rest};
}

// The record list as the script works it: its filter controls, the rows of
// its grid (one blank row until a query fills it) and the captions of their
// buttons, which a void leaves at the row's end.
class ScriptedRecordList {
 public:
  // The first ten characters of localNow are its date, and an empty localNow gives a blank upper
  // date. limit_ is worked out once: it is the starting from-date and also the bound handed to
  // each later void. The weighbridge number is set after ClearListFilter, so clearing cannot undo
  // it. ports is kept by reference and must outlive the list.
  ScriptedRecordList(BaseWeightListPorts& ports, const std::string& localNow)
      : ports_(ports), localNow_(localNow) {
    filter_.toDate = localNow.substr(0, 10);
    limit_ = ListVoidLimit(&ports_.backoffice, localNow);
    filter_.fromDate = limit_;
    ClearListFilter(filter_);
    filter_.loadometerNo = ports_.backoffice.Device.loadometerNo;
    Fill({ListRow{}});
  }

  bool Closed() const { return closed_; }

  // Carries out one answer; why it could not, or "".
  std::string Take(const OperatorAnswer& a) {
    // An empty result means that the answer was understood and carried out. Any other text is the
    // reason for the refusal, which RecordListForm reports with the script line while the list
    // stays open.
    switch (a.kind) {
      case AnswerKind::kButton:
        return Button(a.text);
      case AnswerKind::kType:
        return Type(a.text);
      case AnswerKind::kKey:
        return Key(a.text);
      case AnswerKind::kRow:
        return Row(GridWords(a.text));
      case AnswerKind::kCell:
        return Cell(GridWords(a.text));
      default:
        return "the record list takes no answer " + a.text;
    }
  }

 private:
  // Captions are computed here and kept beside the rows, index for index. Deriving them at each
  // press would let a void change a row's button at once, where the list keeps the old one until
  // the next fill.
  void Fill(std::vector<ListRow> rows) {
    rows_ = std::move(rows);
    captions_.clear();
    for (const ListRow& r : rows_) captions_.emplace_back(ListButtonCaption(r[kColFlag]));
  }

  std::string Button(const std::string& name) {
    if (name == "SBtnSearch") {
      // The grid is reset to its one blank row before the query, so a failed query leaves no rows
      // of an earlier search to click on. A page that comes back replaces the blank row, even if
      // it has no rows itself.
      const TSCBaseWeight filter = BuildListFilter(filter_);
      Fill({ListRow{}});
      if (auto page = QueryListPage(ports_.backoffice, filter, ListPageSize(pageSize_)))
        Fill(std::move(page->rows));
    } else if (name == "SBtnClear") {
      ClearListFilter(filter_);
    } else if (name == "BtnCarNo_XG") {
      // A cancelled plate dialog returns nothing, and the plate filter keeps its value.
      if (const auto plate = ports_.dialogs.Plate(filter_.plate, false))
        filter_.plate = TrimText(*plate);
    } else if (name == "SBtnExit") {
      closed_ = true;
    } else {
      return "the record list has no button " + name;
    }
    return {};
  }

  std::string Type(const std::string& words) {
    // Resolves the field name to a text or a check box; fields with rules of their own follow
    // below. Typing changes only the filter input or page size, and the rows stay until SBtnSearch
    // is pressed. The page size is kept as typed and read by ListPageSize at the search.
    const auto [field, value] = TypedField(words);
    std::string* text = field == "edt_carNo"          ? &filter_.plate
                        : field == "edt_arriveNo"     ? &filter_.arriveNo
                        : field == "edt_externalCode" ? &filter_.externalCode
                        : field == "edt_nfcUUid"      ? &filter_.cardTyped
                        : field == "edt_pageSize"     ? &pageSize_
                                                      : nullptr;
    bool* box = field == "ckb1"          ? &filter_.onSite
                : field == "ckb2"        ? &filter_.left
                : field == "ckb_invalid" ? &filter_.includeDeleted
                                         : nullptr;
    if (text) {
      *text = value;
    } else if (box) {
      if (value != "0" && value != "1") return field + " takes 1 or 0";
      *box = value == "1";
    } else if (field == "edt_arriveType") {
      const auto& flows = BaseWeightListFlows();
      if (std::find(flows.begin(), flows.end(), value) == flows.end())
        return "edt_arriveType has no item " + value;
      filter_.flow = value;
    } else if (field == "DTPorderdate2") {
      // Blank: the picker at its minimum, no upper date.
      if (!value.empty() && (value.size() != 10 || !DaysBefore(value, 0)))
        return "DTPorderdate2 takes YYYY-MM-DD";
      filter_.toDate = value;
    } else if (field == "DTPorderdate" || field == "edt_loadometerName") {
      return field + " is read-only";
    } else {
      return "the record list has no field " + field;
    }
    return {};
  }

  // The form's own keys: Ctrl+F1, Ctrl+F2 or Ctrl+Q move the from-date to
  // 30 days ago.
  std::string Key(const std::string& key) {
    static constexpr std::string_view kKeys[] = {"ctrl+F1", "ctrl+F2", "ctrl+Q"};
    for (std::string_view k : kKeys) {
      if (!EqualsNoCase(key, k)) continue;
      // Counts from the time the list was opened with, not from the current clock. If no date can
      // be worked out the from-date stays, yet the key still counts as taken.
      if (auto from = DaysBefore(localNow_, 30)) filter_.fromDate = *from;
      return {};
    }
    return "the record list takes no key " + key;
  }

  std::string NoRow(int row) const {
    return "the record list has no row " + std::to_string(row) + " (it shows " +
           std::to_string(rows_.size()) + ")";
  }

  std::string Row(const GridAnswer& a) {
    // Rows count from 1, so row 1 is index 0. The test for less than 1 comes before the cast,
    // since a negative number would turn into a huge unsigned one. A press is then refused if the
    // row has no button or if its caption is not the one the script names.
    if (a.row < 1 || static_cast<size_t>(a.row) > rows_.size()) return NoRow(a.row);
    const std::string& caption = captions_[static_cast<size_t>(a.row - 1)];
    if (caption.empty()) return "row " + std::to_string(a.row) + " has no button";
    if (caption != a.rest)
      return "row " + std::to_string(a.row) + " has no button " + a.rest + " (it has " + caption +
             ")";
    ReprintListRow(ports_, rows_[static_cast<size_t>(a.row - 1)], kListPrintOut);
    return {};
  }

  // Header and row must exist, otherwise the answer is refused with a reason. A double click in a
  // shown column other than the first weight is accepted and does nothing, just as it returns no
  // complaint.
  std::string Cell(const GridAnswer& a) {
    if (a.row < 1 || static_cast<size_t>(a.row) > rows_.size()) return NoRow(a.row);
    // The leftmost shown column with that header: the one an operator sees
    // first (hidden columns cannot be clicked).
    const auto& columns = BaseWeightListColumns();
    const auto col = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
      return c.width > 0 && c.caption == a.rest;
    });
    if (col == columns.end()) return "the record list has no column " + a.rest;
    // Only the first weight takes a double click.
    if (col - columns.begin() == kColArriveWeight)
      VoidListRow(ports_, rows_[static_cast<size_t>(a.row - 1)], limit_, {});
    return {};
  }

  BaseWeightListPorts& ports_;
  std::string localNow_;
  ListFilterInput filter_;
  std::string pageSize_ = "500";
  std::string limit_;
  std::vector<ListRow> rows_;
  std::vector<std::string> captions_;
  bool closed_ = false;
};

}  // namespace

// Each form is worked only if the answers and the hook it needs are set: its own factory for shift
// tare, outside shipping and the record list, the card host for the card forms. Whatever falls
// through is printed as cancelled and returns an empty outcome, which tells the lane that nothing
// was weighed, written or asked for.
LaneFormsPort::Outcome StandinForms::Open(Form form, const std::string& plate,
                                          const std::string& caption,
                                          const std::string& tareWeight) {
  if (answers_ && form == Form::kBaseClassWeigh && shiftTare_)
    return ShiftTareForm(plate, caption, tareWeight);
  if (answers_ && form == Form::kShipOutside && outsideShip_)
    return OutsideShipForm(plate, caption);
  if (answers_ && form == Form::kBaseWeightList && recordList_) {
    RecordListForm();
    // Nothing of the list goes back to the lane.
    return {};
  }
  if (cardHost_ && answers_) {
    if (form == Form::kNfc || form == Form::kNfcShip) return CardForm(form, plate, caption);
    if (form == Form::kNfcMaterialCar) return GoodsBindingForm(plate, caption);
    if (form == Form::kNfcCheck) {
      CheckForm();
      return {};
    }
  }
  Cancelled(ClassName(form), "");
  return {};
}

LaneFormsPort::Outcome StandinForms::CardForm(Form form, const std::string& plate,
                                              const std::string& caption) {
  const std::string name(ClassName(form));
  FormMessageLine line(events_, name);
  CardLookups lookups(cardClients_, *cardHost_, line);
  const size_t shown = answers_->OpenForm(name);
  // The form is opened before OpenRecord runs, so messages the lookup puts on the line appear
  // within the open form. The final true means shift tare starts ticked, as in the goods binding
  // form.
  CardSwipeContext context{TrimText(plate), lookups.OpenRecord(plate, TrimText(caption)), true};
  Outcome outcome;
  std::string how = "cancel";
  // Runs until the card is weighed, a button closes the form or the answers run out; the last
  // leaves how at "cancel". A refused card, or a swipe that does not end in a weighing, keeps the
  // form open for the next answer.
  while (auto a = answers_->FormAnswer(
             shown, {AnswerKind::kCard, AnswerKind::kButton, AnswerKind::kType})) {
    if (a->kind == AnswerKind::kCard) {
      const SwipeCheck check = CheckSwipe(a->text);
      if (!check.refusal.empty()) {
        line.ShowMessage(check.refusal);
      } else if (form == Form::kNfc ? InternalCardSwipe(lookups, check.cardId, context)
                                    : ShipCardSwipe(lookups, check.cardId, context)) {
        outcome.weighed = true;
        how = "weighed";
        break;
      }
      continue;
    }
    if (a->kind == AnswerKind::kType) {
      const auto [field, value] = TypedField(a->text);
      // A field or value this form does not have ends the loop as a cancel. Typing sets the box to
      // 1 or 0, while pressing the same name as a button below flips it.
      if (field != "ckb_tareWeigh" || (value != "0" && value != "1")) break;
      context.shiftTare = value == "1";
      continue;
    }
    if (a->text == "ckb_tareWeigh") {
      context.shiftTare = !context.shiftTare;
    } else if (a->text == "BtnCheck") {
      // The check form opens on top with its own number and message line; once it closes, the loop
      // goes on with this form under the number in shown.
      CheckForm();
    } else {
      if (a->text == "BtnLeave") outcome.leaveRequested = true;
      if (a->text == "BtnLeave" || a->text == "BtnClose") how = "button " + a->text;
      break;
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
  return outcome;
}

LaneFormsPort::Outcome StandinForms::ShiftTareForm(const std::string& plate,
                                                   const std::string& caption,
                                                   const std::string& tareWeight) {
  const std::string name(ClassName(Form::kBaseClassWeigh));
  FormMessageLine line(events_, name);
  ShiftTareSteps steps(shiftTare_());
  const size_t shown = answers_->OpenForm(name);
  steps.Show(TrimText(plate), tareWeight);
  line.ShowMessage(steps.Message());
  Outcome outcome;
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kButton})) {
    // BtnLeave confirms the tare here, unlike in the card form, where it asks to leave. A failed
    // Confirm shows its message and keeps the form open, so the script can press again; any other
    // button closes without writing.
    if (a->text != "BtnLeave") {
      if (a->text == "BtnClose") how = "button BtnClose";
      break;
    }
    const bool written = steps.Confirm(TrimText(caption));
    line.ShowMessage(steps.Message());
    if (written) {
      outcome.tareWritten = true;
      how = "written";
      break;
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
  return outcome;
}

LaneFormsPort::Outcome StandinForms::OutsideShipForm(const std::string& plate,
                                                     const std::string& caption) {
  const std::string name(ClassName(Form::kShipOutside));
  FormMessageLine line(events_, name);
  OutsideShipSteps steps(outsideShip_());
  const size_t shown = answers_->OpenForm(name);
  // Show returns the record state that Weigh needs later, so it has to run before the loop and its
  // result must be kept for the whole form.
  const std::string state = steps.Show(TrimText(plate), TrimText(caption));
  line.ShowMessage(steps.Message());
  Outcome outcome;
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kTile, AnswerKind::kButton})) {
    if (a->kind == AnswerKind::kTile) {
      // A tile that is not a number from 1 up arrives as -1, none chosen. Tile 1 arrives as 0.
      steps.Choose(TileIndex(a->text));
      continue;
    }
    if (a->text != "BtnNFCMaterialCar") {
      if (a->text == "BtnClose2") how = "button BtnClose2";
      break;
    }
    if (steps.Weigh(TrimText(plate), state)) {
      // A weighing here also asks the lane to let the car leave, whereas the card and goods
      // binding forms set only weighed. Both flags belong to the success path; a failed Weigh
      // shows its message and waits for the next answer.
      outcome.weighed = outcome.leaveRequested = true;
      how = "weighed";
      break;
    }
    line.ShowMessage(steps.Message());
  }
  answers_->CloseForm(shown, line.Shown(), how);
  return outcome;
}

LaneFormsPort::Outcome StandinForms::GoodsBindingForm(const std::string& plate,
                                                      const std::string& caption) {
  const std::string name(ClassName(Form::kNfcMaterialCar));
  FormMessageLine line(events_, name);
  CardLookups lookups(cardClients_, *cardHost_, line);
  // The flag is on only if a back office is set, the entry exists and its second value is "1"
  // apart from blanks. A missing piece turns it off and is no error.
  const TSCBaseConfig* setting =
      cardClients_.backoffice ? cardClients_.backoffice->FindBaseConfig("enableNFCMaterialCar")
                              : nullptr;
  GoodsBindingSteps steps(lookups, line, cardClients_,
                          setting && TrimText(setting->configValue2) == "1");
  const size_t shown = answers_->OpenForm(name);
  const std::string state = lookups.OpenRecord(plate, TrimText(caption));
  steps.LoadPlaces();
  bool shiftTare = true;
  // Remembers the last card that passed the swipe check, because BtnNFCMaterialCar binds without a
  // new swipe. It is empty until then, and a refused card does not replace it.
  std::string lastCard;
  Outcome outcome;
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kCard, AnswerKind::kTile,
                                               AnswerKind::kButton, AnswerKind::kType})) {
    // Reset for each answer. Only a swipe or a bind can set it; tiles and the check box go
    // straight on to the next answer, and other buttons leave the loop.
    bool weighed = false;
    if (a->kind == AnswerKind::kCard) {
      const SwipeCheck check = CheckSwipe(a->text);
      if (!check.refusal.empty()) {
        line.ShowMessage(check.refusal);
        continue;
      }
      lastCard = check.cardId;
      weighed = steps.Swipe(check.cardId, state, shiftTare, TrimText(plate));
    } else if (a->kind == AnswerKind::kTile) {
      steps.Choose(TileIndex(a->text));
      continue;
    } else if (a->kind == AnswerKind::kType) {
      const auto [field, value] = TypedField(a->text);
      if (field != "ckb_tareWeigh" || (value != "0" && value != "1")) break;
      shiftTare = value == "1";
      continue;
    } else if (a->text == "ckb_tareWeigh") {
      shiftTare = !shiftTare;
      continue;
    } else if (a->text == "BtnNFCMaterialCar") {
      weighed = steps.Bind(lastCard, state, shiftTare, TrimText(plate));
    } else {
      if (a->text == "BtnClose2") how = "button BtnClose2";
      break;
    }
    if (weighed) {
      outcome.weighed = true;
      how = "weighed";
      break;
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
  return outcome;
}

void StandinForms::CheckForm() {
  using Receipt = CardCheckSteps::Receipt;
  const std::string name(ClassName(Form::kNfcCheck));
  FormMessageLine line(events_, name);
  CardLookups lookups(cardClients_, *cardHost_, line);
  CardCheckSteps steps(lookups);
  steps.Reset();
  const size_t shown = answers_->OpenForm(name);
  // Maps a button to its receipt kind only while that receipt is shown under the back-office
  // settings. A hidden button gives nullopt and so takes the last branch, which closes the form as
  // an unknown button would.
  auto receipt = [&](const std::string& button) -> std::optional<Receipt> {
    for (auto [b, r] : {std::pair{"BtnNFCMaterialCar", Receipt::kTemporary},
                        std::pair{"BtnInsideWeigh", Receipt::kInternal}})
      if (button == b && CardCheckSteps::ReceiptShown(cardClients_.backoffice, r)) return r;
    return std::nullopt;
  };
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kCard, AnswerKind::kButton})) {
    if (a->kind == AnswerKind::kCard) {
      const SwipeCheck check = CheckSwipe(a->text);
      if (check.refusal.empty()) {
        steps.Swipe(check.cardId, a->text);
      } else {
        line.ShowMessage(check.refusal);
      }
    } else if (a->text == "BtnLeave") {
      steps.Unbind("");
    } else if (auto r = receipt(a->text)) {
      steps.Receive(*r, "");
    } else {
      if (a->text == "BtnClose") how = "button BtnClose";
      break;
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
}

void StandinForms::RecordListForm() {
  const std::string name(ClassName(Form::kBaseWeightList));
  // Declared before the list, which refers to it: locals are destroyed in reverse order, so the
  // ports outlive it.
  BaseWeightListPorts ports = recordList_();
  ScriptedRecordList list(ports, localNow_ ? localNow_() : std::string());
  const size_t shown = answers_->OpenForm(name);
  std::string how = "cancel";
  while (auto a =
             answers_->FormAnswer(shown, {AnswerKind::kButton, AnswerKind::kType, AnswerKind::kKey,
                                          AnswerKind::kRow, AnswerKind::kCell})) {
    const std::string why = list.Take(*a);
    // Unlike an unknown button in the card forms, a refused answer here is reported and the list
    // stays open. It ends with SBtnExit or when the answers run out.
    if (!why.empty() && refused_) refused_(a->line, why);
    if (list.Closed()) {
      how = "button SBtnExit";
      break;
    }
  }
  answers_->CloseForm(shown, {}, how);
}

namespace {

// The text an operator leaves in a rate box: the keys it refuses are dropped.
std::string TypedRate(std::string_view typed) {
  std::string out;
  // Replays the text key by key with the position at the end of what was accepted so far. Each key
  // is judged against that text, so a dropped key also affects what may follow it.
  for (char c : typed) {
    const int at = static_cast<int>(out.size());
    if (RateKeyAllowed(out, at, at, static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// "1" ticks a check box, "0" clears it; nothing for any other text.
std::optional<bool> Ticked(std::string_view value) {
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

// The lane's curtain test: the same read and texts as the form's, on the
// lane's PLC.
CurtainTest LaneCurtainTest(CurtainPlcPort& plc, std::string_view source, std::string_view input1,
                            std::string_view input2) {
  CurtainTest t;
  if (!CurtainTestApplies(source)) return t;
  t.ran = true;
  const std::string address = TrimText(source);
  if (!plc.Connect(address, 0)) {
    t.result = "连上不网口PLC地址: " + address;
    return t;
  }
  // Twelve bits cover X0 to X7 and X10 to X13, which are the inputs PlcInputIndex can place. The
  // read goes on together with its status, so a failed read is put into words there too.
  velmar::CurtainTestOfRead(t, plc.ReadArea("X", 12), input1, input2);
  return t;
}

}  // namespace

// Nothing is opened; the event alone shows which page, file or folder the operator would have
// seen.
void StandinForms::Opened(const std::string& target) {
  ordered_json e = Event("open");
  e["target"] = target;
  events_.Print(e);
}

void StandinForms::UrlTestForm(const std::string& title, const std::string& url) {
  const std::string name = "TFrmUrlTest";
  FormMessageLine line(events_, name);
  const size_t shown = answers_->OpenForm(name);
  line.ShowMessage(title);
  line.ShowMessage(IsWebAddress(url) ? UrlTestSummary(FetchForUrlTest(url, {}))
                                     : std::string("不是网页地址"));
  std::string how = "cancel";
  // Takes a single answer, so any answer closes the form. OK counts as pressing Panel1; another
  // button is reported as refused and the form ends as "cancel".
  if (auto a = answers_->FormAnswer(shown, {AnswerKind::kButton, AnswerKind::kOk})) {
    if (a->kind == AnswerKind::kOk || a->text == "Panel1") {
      how = "button Panel1";
    } else {
      Refused(a->line, "the web test has no button " + a->text);
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
}

bool StandinForms::DeviceSettingsForm(DeviceSettings& values) {
  const std::string name = "TFrmConfig_carCamera";
  if (!SettingsFormsSet()) {
    Cancelled(name, "");
    return false;
  }
  FormMessageLine line(events_, name);
  // Edits go to a copy. The caller's values are replaced only when BtnYes passes the check, so
  // closing, an unknown button or the end of the answers leaves them as they were.
  DeviceSettings v = values;
  const size_t shown = answers_->OpenForm(name);
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kButton, AnswerKind::kType})) {
    if (a->kind == AnswerKind::kType) {
      const auto [field, value] = TypedField(a->text);
      // The maps point into the working copy, so finding the name is enough to write the value.
      // Fields ending in "Rate" go through the key filter first, as the box would drop those
      // characters while typing.
      const std::map<std::string_view, std::string*> texts = {
          {"edt_leftIp", &v.leftIp},           {"edt_rightIp", &v.rightIp},
          {"edt_midIp", &v.videoIp},           {"edt_midIp2", &v.videoIp2},
          {"edt_weightIp", &v.weightUrl},      {"edt_rasterIp", &v.curtainSource},
          {"edt_weightIPRate", &v.weightRate}, {"edt_rasterIPRate", &v.curtainRate}};
      const std::map<std::string_view, bool*> boxes = {{"ckb_leftIp", &v.leftEnabled},
                                                       {"ckb_rightIp", &v.rightEnabled},
                                                       {"ckb_midIp", &v.pictureUpload},
                                                       {"ckb_rasterIP", &v.curtainEnabled}};
      if (auto t = texts.find(field); t != texts.end()) {
        *t->second = field.ends_with("Rate") ? TypedRate(value) : value;
      } else if (auto b = boxes.find(field); b != boxes.end()) {
        if (const auto on = Ticked(value)) {
          *b->second = *on;
        } else {
          Refused(a->line, field + " takes 1 or 0");
        }
      } else if (field == "edt_raster1" || field == "edt_raster2") {
        const int item = CurtainInputIndex(value);
        if (item < 0) {
          Refused(a->line, field + " has no item " + value);
        } else {
          (field == "edt_raster1" ? v.curtain1Input : v.curtain2Input) =
              std::string(CurtainInputItems()[static_cast<size_t>(item)]);
        }
      } else {
        Refused(a->line, "the device settings have no field " + field);
      }
      continue;
    }
    if (a->text == "BtnYes") {
      // A failed check shows its message and leaves the form open with the edits intact, so the
      // script can correct a field and press again.
      const DeviceCheck check = CheckDeviceSettings(v);
      if (check.accepted) {
        values = v;
        how = "button BtnYes";
        break;
      }
      answers_->Message(check.message, OperatorPort::MessageKind::kPlain);
    } else if (a->text == "BtnDefault") {
      ApplyDeviceDefaults(v);
    } else if (a->text == "BtnServerIp") {
      if (v.logoUrl.empty()) {
        answers_->Message("未配置后台信息与logo.jpg图片", OperatorPort::MessageKind::kPlain);
      } else {
        UrlTestForm("测试打开 - logo图片", v.logoUrl);
      }
    } else if (a->text == "BtnWebTest") {
      UrlTestForm("测试打开 - 百度一下", "https://www.baidu.com/");
    } else if (a->text == "BtnSpVoice") {
      if (!speak_ || !speak_("正在测试文字转语音，请稍等"))
        answers_->Message("文字转语音 播放失败", OperatorPort::MessageKind::kPlain);
    } else if (a->text == "BtnRasterTest") {
      // Without a PLC, or with a curtain source the test does not apply to, the press does nothing
      // and the line keeps its text.
      if (plc_ == nullptr || !CurtainTestApplies(v.curtainSource)) continue;
      // Clearing first makes a repeated result visible: the message line prints only changes, so
      // the same text twice in a row would otherwise give no event for the second test.
      line.ShowMessage({});
      line.ShowMessage(
          LaneCurtainTest(*plc_, v.curtainSource, v.curtain1Input, v.curtain2Input).result);
    } else {
      if (a->text == "BtnCancle") {
        how = "button BtnCancle";
      } else {
        // An unknown button is reported and also closes the form, while an unknown field is
        // reported and leaves it open.
        Refused(a->line, "the device settings have no button " + a->text);
      }
      break;
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
  return how == "button BtnYes";
}

bool StandinForms::BackofficeSettingsForm() {
  const std::string name = "TFrmConfig_scalora";
  if (!SettingsFormsSet()) {
    Cancelled(name, "");
    return false;
  }
  // Relies on the SettingsFormsSet check above, which must come first because the pointer is
  // dereferenced here.
  UnitScalora& bo = *addressBackoffice_;
  // Page 0 "后台信息信息": address and login; page 1 "地磅档案": the device record.
  int page = 0;
  // Address and user start from the current login, but the password box starts empty and has to be
  // typed by the script.
  std::string url = bo.ServerUrl(), user = bo.LoginUser(), password;
  DeviceEntries e;
  e.deviceId = bo.Device.deviceId;
  e.loadometerNo = bo.Device.loadometerNo;
  e.loadometerName = bo.Device.loadometerName;
  e.loadometerPhone = bo.Device.loadometerPhone;
  e.siteMode = SiteModeIndex(bo.Device.tMark);
  auto show = [&](const SettingsStep& step) {
    if (!step.message.empty()) answers_->Message(step.message, OperatorPort::MessageKind::kPlain);
    return step.ok;
  };
  const size_t shown = answers_->OpenForm(name);
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kButton, AnswerKind::kType})) {
    if (a->kind == AnswerKind::kType) {
      const auto [field, value] = TypedField(a->text);
      // Each text box carries the page it sits on, and only boxes of the current page take input.
      // Typing edt_loginUser on page 1 is refused, as the operator could not see it there.
      // Messages count pages from 1.
      const std::map<std::string_view, std::pair<int, std::string*>> texts = {
          {"edt_serverIp", {0, &url}},
          {"edt_loginUser", {0, &user}},
          {"edt_loginPwd", {0, &password}},
          {"edt_loadometerNo", {1, &e.loadometerNo}},
          {"edt_loadometerName", {1, &e.loadometerName}},
          {"edt_loadometerPhone", {1, &e.loadometerPhone}},
          {"edt_reprintPassword", {1, &e.operatorPassword}}};
      if (auto t = texts.find(field); t != texts.end() && t->second.first == page) {
        *t->second.second = value;
      } else if (field == "edt_tmark" && page == 1) {
        const auto& items = SiteModeItems();
        const auto item = std::find(items.begin(), items.end(), value);
        if (item == items.end()) {
          Refused(a->line, "edt_tmark has no item " + value);
        } else {
          e.siteMode = static_cast<int>(item - items.begin());
        }
      } else {
        Refused(a->line, "the back-office settings show no field " + field + " on page " +
                             std::to_string(page + 1));
      }
      continue;
    }
    const std::string& b = a->text;
    if (page == 0 && b == "BtnNet") {
      // The switch only picks an address for the box in this mode; it is put to use by
      // BtnLoginTest or Btn5. A cancelled switch leaves the typed address.
      std::string chosen = TrimText(url);
      if (AddressSwitch(WeightUrlMode::kChooseOnly, chosen)) url = chosen;
    } else if (page == 0 && b == "BtnLoginTest") {
      show(TestBackofficeLogin(bo, url, user, password));
    } else if (page == 0 && b == "Btn5") {
      // The only way to the device page: a failed login shows its message and stays on page 0. No
      // button leads back, so the address and login cannot be edited again until the form is
      // reopened.
      if (show(ApplyBackofficeLogin(bo, url, user, password))) page = 1;
    } else if (page == 1 && b == "BtnThree") {
      if (show(SaveDeviceEntries(bo, e))) {
        how = "button BtnThree";
        break;
      }
    } else {
      if (b == "Btn6" || b == "Btn7") {
        how = "button " + b;
      } else {
        Refused(a->line, "the back-office settings show no button " + b + " on page " +
                             std::to_string(page + 1));
      }
      break;
    }
  }
  answers_->CloseForm(shown, {}, how);
  return how == "button BtnThree";
}

bool StandinForms::AddressSwitch(WeightUrlMode mode, std::string& chosen) {
  const auto presets = WeightUrlPresets(ReadExternalServerUrl(formLayoutFile_));
  const size_t shown = answers_->OpenForm("TFrmWeightUrl");
  std::string newUrl;
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kButton, AnswerKind::kType})) {
    constexpr std::string_view kItem = "RadioItem";
    if (a->kind == AnswerKind::kType) {
      // The first item shown whose caption begins with the text.
      const auto [field, typed] = TypedField(a->text);
      const std::string value = typed;
      // Empty presets have no item on screen and are skipped. The typed text must not be empty
      // either, since every caption begins with an empty string and the first item would be chosen
      // by accident.
      const auto item = std::find_if(presets.begin(), presets.end(), [&](const std::string& url) {
        return !url.empty() && !value.empty() && PresetItemText(url).starts_with(value);
      });
      if (field != "RadioGroup1") {
        Refused(a->line, "the address switch has no field " + field);
      } else if (item == presets.end()) {
        Refused(a->line, "the address switch shows no item " + value);
      } else {
        newUrl = *item;
      }
    } else if (a->text.starts_with(kItem)) {
      // Only the presets that are set show an item to click.
      const auto item = WholeNumber(std::string_view(a->text).substr(kItem.size()));
      if (!item || static_cast<size_t>(*item) >= presets.size() ||
          presets[static_cast<size_t>(*item)].empty()) {
        Refused(a->line, "the address switch shows no item " + a->text);
        continue;
      }
      newUrl = presets[static_cast<size_t>(*item)];
    } else if (a->text == "BtnThree") {
      // The back office is handed over only in login mode; choosing alone passes null. newUrl is
      // still empty if nothing was picked, and the confirm step judges that. The caller's address
      // is written only after acceptance.
      const WeightUrlConfirm result = ConfirmWeightUrl(
          mode, newUrl, mode == WeightUrlMode::kLoginApply ? addressBackoffice_ : nullptr);
      if (!result.message.empty())
        answers_->Message(result.message, OperatorPort::MessageKind::kPlain);
      if (result.accepted) {
        chosen = newUrl;
        how = "button BtnThree";
        break;
      }
    } else {
      if (a->text == "Btn7") how = "button Btn7";
      break;
    }
  }
  answers_->CloseForm(shown, {}, how);
  return how == "button BtnThree";
}

bool StandinForms::ServerAddressForm(const std::string&) {
  if (!answers_ || !addressBackoffice_) {
    Cancelled("TFrmWeightUrl", "");
    return false;
  }
  std::string chosen;
  // The chosen address is not needed here, because in this mode the confirm step has been given
  // the back office to work on.
  return AddressSwitch(WeightUrlMode::kLoginApply, chosen);
}

bool StandinForms::VersionForm(const std::string& versionTag) {
  const std::string name = "TFrmVersion";
  if (!SettingsFormsSet()) {
    Cancelled(name, "");
    return false;
  }
  UnitScalora& bo = *addressBackoffice_;
  FormMessageLine line(events_, name);
  const VersionOffer offer = MakeVersionOffer(versionTag, bo);
  const size_t shown = answers_->OpenForm(name);
  line.ShowMessage(offer.message);
  const std::string folder = appDir_.string();
  bool closeRequested = false;
  std::string how = "cancel";
  while (auto a = answers_->FormAnswer(shown, {AnswerKind::kButton})) {
    const std::string url = TrimText(offer.exeUrl);
    if (a->text == "BtnExe") {
      // Without a download address the press does nothing. With a web address the page is reported
      // first and then the folder; otherwise the folder alone.
      if (url.empty()) continue;
      if (IsWebAddress(url)) Opened(url);
      Opened(folder);
    } else if (a->text == "BtnExeSave") {
      if (url.empty() || offer.packageName.empty()) continue;
      const std::filesystem::path package = appDir_ / offer.packageName;
      std::error_code ec;
      // A package left incomplete by an earlier download is removed so that it is fetched again. A
      // whole archive is kept and the download below is skipped.
      if (std::filesystem::exists(package, ec) && !IsWholeZipArchive(package))
        std::filesystem::remove(package, ec);
      std::string error;
      if (!std::filesystem::exists(package, ec) && !DownloadPackage(offer.exeUrl, package, error))
        bo.Log().DebugLog("下载更新包失败 " + offer.exeUrl + " " + error, "scalora_version");
      // Tests for the file itself, not the download's result. Without a file the operator is not
      // asked anything, and the form stays open for another try.
      if (!std::filesystem::exists(package, ec)) continue;
      // The question is put before the package is shown, but its answer is acted on afterwards:
      // the "open" event appears in either case, and only a yes ends the form and returns true to
      // the caller.
      const bool close = answers_->Ask(
          " 是否立即关闭软件! 手动选择velmarScalora.zip 右键解压到当前文件夹！提示覆盖 选择确定！",
          OperatorPort::QuestionKind::kLong);
      Opened(package.string());
      if (close) {
        closeRequested = true;
        how = "button BtnExeSave";
        break;
      }
    } else if (a->text == "BtnHelp") {
      Opened((appDir_ / "无人地磅软件操作.doc").string());
    } else if (a->text == "BtnDir") {
      Opened(folder);
    } else {
      if (a->text == "SBtnClose") {
        how = "button SBtnClose";
      } else {
        Refused(a->line, "the version form has no button " + a->text);
      }
      break;
    }
  }
  answers_->CloseForm(shown, line.Shown(), how);
  return closeRequested;
}

// ---- printer ----

void KeptTickets::FilledFrom(const std::filesystem::path& templ) {
  template_ = templ.filename().string();
}

bool KeptTickets::Deliver(TicketMode mode, const std::filesystem::path& workbook,
                          std::string_view printer, std::string_view caption, std::string& error) {
  namespace fs = std::filesystem;
  // Takes the template name and clears it, so it belongs to one ticket only. A failed delivery
  // uses it up as well; the next ticket needs its own FilledFrom, or the event names no template.
  const std::string templ = std::exchange(template_, std::string());
  if (!works_) {
    // As lp answers when the printer is gone: nothing is kept or named.
    error = "lp: printer not available";
    return false;
  }
  const fs::path folder = appDir_ / kFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  // Tickets of an earlier script in the same folder stay as they are.
  if (kept_ == 0) {
    // Runs while no number has been given yet and goes on from the highest one found: with
    // 0003-a.xls and 0007-b.xls in the folder the next ticket is 0008. Names without digits
    // followed by a hyphen are ignored.
    for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      unsigned n = 0;
      const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), n);
      if (err == std::errc() && end != name.data() + name.size() && *end == '-')
        kept_ = std::max(kept_, n);
    }
  }
  char number[16];
  // Sixteen characters are ample for an unsigned number, so the conversion cannot run out of room.
  // The number is raised before the copy, so a failed copy leaves a gap and no number is used
  // twice.
  const auto [end, err] = std::to_chars(number, number + sizeof number, ++kept_);
  std::string name(number, end);
  // Pads to four digits, so 12 becomes "0012" and the files sort in ticket order by name. Longer
  // numbers such as 12345 stay whole.
  if (name.size() < 4) name.insert(0, 4 - name.size(), '0');
  const std::string file = std::string(kFolder) + "/" + name + "-" + workbook.filename().string();
  fs::copy_file(workbook, appDir_ / file, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot keep the ticket as " + (appDir_ / file).string() + ": " + ec.message();
    return false;
  }
  // Printed only once the copy exists, so a reader of the output can open the named file at once.
  // The path is relative to the application folder.
  ordered_json e = Event("ticket");
  e["caption"] = std::string(caption);
  e["template"] = templ;
  e["printer"] = std::string(printer);
  e["file"] = file;
  e["mode"] = mode == TicketMode::Print     ? "print"
              : mode == TicketMode::Preview ? "preview"
                                            : "show";
  events_.Print(e);
  return true;
}

}  // namespace velmar::lane
