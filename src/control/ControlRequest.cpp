// The control commands, one handler each, dispatched from a table by their first word.
#include "control/ControlRequest.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "config/SettingAssignment.h"
#include "config/Settings.h"
#include "config/UserSettings.h"
#include "control/ControlStatus.h"
#include "effects/EffectCatalogue.h"

namespace {

using Words = std::vector<std::string>;

// Every refusal text ends in a newline so the client prints it as a line; Changed marks the reply
// so the caller redraws and saves.
ControlReply Refused(const std::string& why) { return ControlReply{kControlRefused, why + "\n", false}; }
ControlReply Changed(const std::string& text = "") { return ControlReply{kControlDone, text, true}; }

// Only the bare word is accepted: "on now" is refused and leaves SS_MORAVEL_ACTIVE as it was.
ControlReply SetProcessing(const Words& words, bool on) {
    if (words.size() != 1) return Refused("'" + words[0] + "' takes nothing after it");
    SS_MORAVEL_ACTIVE = on;
    return Changed();
}
ControlReply TurnOn(const Words& words) { return SetProcessing(words, true); }
ControlReply TurnOff(const Words& words) { return SetProcessing(words, false); }
// Reads the current value once and stores its opposite; two toggles in a row come back to the
// start.
ControlReply Toggle(const Words& words) { return SetProcessing(words, !SS_MORAVEL_ACTIVE); }

// The ids "next" and "prev" step through: the rows of a menu that have an effect, in menu
// order, round and round; from an id among none of them, the first or the last.
template <typename Row>
int Stepped(const std::vector<Row>& rows, int current, int step) {
    // Only rows with a process function are stepped through, but ChosenId accepts any row's id. So
    // an id with no process can be set by number but is never reached by next or prev.
    std::vector<int> ids;
    for (const Row& row : rows) {
        if (row.process != nullptr) ids.push_back(row.id);
    }
    const int count = static_cast<int>(ids.size());
    for (int i = 0; i < count; ++i) {
        // Adding count keeps the index from going negative when stepping back from the first. With
        // ids {4, 5}: stepping back from 4 gives (0 - 1 + 2) % 2 = 1, which is 5. Stepping on from
        // 5 gives (1 + 1 + 2) % 2 = 0, which is 4.
        if (ids[i] == current) return ids[(i + step + count) % count];
    }
    // A current id that is not a stepped row starts at the first row for next or the last row for
    // prev.
    return step > 0 ? ids.front() : ids.back();
}

// "next", "prev" or an id the menu offers; the id chosen, or the reason it is refused.
template <typename Row>
bool ChosenId(const Words& words, const std::vector<Row>& rows, int current, const char* what,
              const std::string& ids, int& chosen, std::string& why) {
    if (words.size() != 2) {
        why = "'" + words[0] + "' takes one of: next, prev, or an id (" + ids + ")";
        return false;
    }
    // The words next and prev are tested before the number parse, so they never reach the
    // not-a-number refusal.
    if (words[1] == "next" || words[1] == "prev") {
        chosen = Stepped(rows, current, words[1] == "next" ? 1 : -1);
        return true;
    }
    if (!ParseWholeNumber(words[1], chosen)) {
        why = "'" + words[1] + "' is not next, prev or a number";
        return false;
    }
    for (const Row& row : rows) {
        if (row.id == chosen) return true;
    }
    why = "no " + std::string(what) + " has the id " + words[1] + " (" + ids + ")";
    return false;
}

// The voices the control offers: the menu's, then those that aim at a kind of person.
const std::vector<VoiceEffectRow>& OfferedVoices() {
    // Built on the first call and kept for the program's life: the menu's voice rows first, then
    // the speaker voice rows, so next and prev reach both groups.
    static const std::vector<VoiceEffectRow> rows = [] {
        std::vector<VoiceEffectRow> all = VoiceEffectRows();
        all.insert(all.end(), SpeakerVoiceRows().begin(), SpeakerVoiceRows().end());
        return all;
    }();
    return rows;
}

// A voice that aims at a kind of person, named as its label is, in any case.
bool SpeakerVoiceNamed(const std::string& word, int& id) {
    for (const VoiceEffectRow& row : SpeakerVoiceRows()) {
        const std::string label = row.label;
        // Lengths are compared first so std::equal never reads past the end of word. Each byte
        // goes through unsigned char before tolower, so "WOMAN" matches a label "Woman".
        if (label.size() == word.size() &&
            std::equal(label.begin(), label.end(), word.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            id = row.id;
            return true;
        }
    }
    return false;
}

ControlReply ChooseVoice(const Words& words) {
    int id = 0;
    std::string why;
    // The stored int8_t is read through uint8_t so it compares as 0 to 255, the range of the menu
    // ids.
    const int current = static_cast<uint8_t>(SS_VavorOzodediEffect.load());
    // The chain is taken only as its exact decimal text, before any row lookup. A speaker voice is
    // then taken by its label, so a word such as "giant" is not refused as not being a number.
    // Everything else goes through ChosenId over the offered rows.
    if (words.size() == 2 && words[1] == std::to_string(kVoiceEffectChain)) {
        SS_VavorOzodediEffect = static_cast<int8_t>(kVoiceEffectChain);
        return Changed();
    }
    if (words.size() == 2 && SpeakerVoiceNamed(words[1], id)) {
        SS_VavorOzodediEffect = static_cast<int8_t>(id);
        return Changed();
    }
    if (!ChosenId(words, OfferedVoices(), current, "voice effect",
                  "0 none, 4 to 17, 20 the chain, 21 to 24 or woman, man, child, giant", id,
                  why)) {
        return Refused(why);
    }
    SS_VavorOzodediEffect = static_cast<int8_t>(id);
    return Changed();
}

// The current sound effect is the starting point for next and prev; no value is stored unless
// ChosenId accepts the id.
ControlReply ChooseEffect(const Words& words) {
    int id = 0;
    std::string why;
    if (!ChosenId(words, SoundEffectRows(), SS_EffectType.load(), "sound effect", "0 none, 1 to 4",
                  id, why)) {
        return Refused(why);
    }
    SS_EffectType = id;
    return Changed();
}

// Reads the value back through stored(), so the line shows what the setting holds after clamping
// to its range, not the text the client sent.
std::string KeyLine(const SettingKey& row) {
    return std::string(row.key) + "=" + std::to_string(row.stored()) + "\n";
}

// Every assignment is checked before any is made: one bad word changes nothing.
ControlReply SetValues(const Words& words) {
    if (words.size() < 2) return Refused("'set' takes KEY=VALUE, one or more");
    std::vector<SettingAssignment> assignments;
    for (size_t i = 1; i < words.size(); ++i) {
        SettingAssignment assignment;
        std::string error;
        if (!ParseSettingArgument(words[i], assignment, error)) {
            // rfind(prefix, 0) == 0 is a prefix test; device keys get a hint because they cannot
            // be set here.
            if (words[i].rfind("DEVICE_", 0) == 0 || words[i].rfind("ENABLE_STEREO", 0) == 0) {
                error += " (the devices are chosen in the console's Setup)";
            } else if (assignment.setting == nullptr && error.rfind("unknown", 0) == 0) {
                error += " ('mvconsole-ctl get' lists the keys)";
            }
            return Refused(error);
        }
        assignments.push_back(assignment);
    }
    // held collects the notes ApplySettingAssignment makes. The reply lists those notes first,
    // then one KEY=number line per assignment, in the order given; a key given twice is listed
    // twice.
    std::vector<std::string> held;
    std::string text;
    for (const SettingAssignment& assignment : assignments) {
        ApplySettingAssignment(assignment, held);
    }
    for (const std::string& note : held) text += note + "\n";
    for (const SettingAssignment& assignment : assignments) text += KeyLine(*assignment.setting);
    return Changed(text);
}

ControlReply GetValues(const Words& words) {
    std::string text;
    // A bare get lists every key in SettingKeys order. Either form only reads, so changed stays
    // false and nothing is redrawn or saved.
    if (words.size() == 1) {
        for (const SettingKey& row : SettingKeys()) text += KeyLine(row);
        return ControlReply{kControlDone, text, false};
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const SettingKey* row = FindSettingKey(words[i]);
        // The first unknown key refuses the whole request; the lines already gathered for earlier
        // keys are dropped.
        if (row == nullptr) {
            return Refused("unknown setting key '" + words[i] + "' ('mvconsole-ctl get' lists the keys)");
        }
        text += KeyLine(*row);
    }
    return ControlReply{kControlDone, text, false};
}

// Status text and JSON are built from one GatherStatus snapshot, so the figures in a reply belong
// together.
ControlReply Status(const Words& words) {
    if (words.size() == 1) return ControlReply{kControlDone, StatusText(GatherStatus()), false};
    if (words.size() == 2 && words[1] == "--json") {
        return ControlReply{kControlDone, StatusJson(GatherStatus()), false};
    }
    return Refused("'status' takes nothing, or --json");
}

struct ControlCommand {
    const char* word;
    ControlReply (*run)(const Words& words);
};
// Words are matched exactly and case-sensitively, and the first match in table order wins.
const ControlCommand kCommands[] = {
    {"on", TurnOn},          {"off", TurnOff},        {"toggle", Toggle},
    {"voice", ChooseVoice},  {"effect", ChooseEffect}, {"set", SetValues},
    {"get", GetValues},      {"status", Status},
};

}  // namespace

ControlReply RunControlRequest(const std::string& line) {
    Words words;
    std::istringstream in(line);
    // Splitting with >> collapses runs of spaces and tabs, so an empty or all-blank line gives no
    // words and is refused.
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return Refused("an empty request");
    for (const ControlCommand& command : kCommands) {
        if (words[0] == command.word) return command.run(words);
    }
    std::string known;
    // The list of known commands is built from the table, so a command added to kCommands appears
    // in this refusal without further changes.
    for (const ControlCommand& command : kCommands) known += std::string(known.empty() ? "" : ", ") + command.word;
    return Refused("unknown command '" + words[0] + "' (the commands: " + known + ")");
}
