// The keyboard loops of the main menu and of the sub-menus.
#include "ui/MenuLoops.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "audio/setup/DeviceWatch.h"
#include "ui/Commands.h"
#include "ui/MenuRender.h"
#include "ui/Notice.h"
#include "ui/Menus.h"
#include "ui/terminal/Terminal.h"

namespace {

// Each key is turned into one action per menu kind; any key not in the table becomes Ignore.
enum class KeyAction { Ignore, Up, Down, First, Last, Choose, StepUp, StepDown, AskQuit, Close };

struct KeyBinding {
    int key;
    KeyAction mainMenu;
    KeyAction subMenu;
};

// The same key can act differently by menu: ESC asks to quit the main menu but closes a sub-menu,
// 'q' works only in the main menu, and Backspace, '+' and '-' only in sub-menus.
const KeyBinding kKeyBindings[] = {
    {Term::Key::ENTER, KeyAction::Choose, KeyAction::Choose},
    {Term::Key::ARROW_UP, KeyAction::Up, KeyAction::Up},
    {Term::Key::ARROW_DOWN, KeyAction::Down, KeyAction::Down},
    {Term::Key::HOME, KeyAction::First, KeyAction::First},
    {Term::Key::END, KeyAction::Last, KeyAction::Last},
    {Term::Key::ESC, KeyAction::AskQuit, KeyAction::Close},
    {'q', KeyAction::AskQuit, KeyAction::Ignore},
    {Term::Key::BACKSPACE, KeyAction::Ignore, KeyAction::Close},
    {'+', KeyAction::Ignore, KeyAction::StepUp},
    {'-', KeyAction::Ignore, KeyAction::StepDown},
};

KeyAction ActionFor(int key, bool mainMenu) {
    // The first binding with the key wins, so a later duplicate entry would never be reached.
    for (const KeyBinding& binding : kKeyBindings)
        if (binding.key == key) return mainMenu ? binding.mainMenu : binding.subMenu;
    return KeyAction::Ignore;
}

// Moves the highlight; true when the action was a movement. The highlight never wraps.
bool MoveHighlight(KeyAction action, int count, int& selected) {
    // The highlight is 1-based, from 1 to count. Up stops at 1, Down stops at count, and with an
    // empty list Last sets it to 0.
    switch (action) {
        case KeyAction::Up:
            if (selected >= 2) --selected;
            // A movement returns true even at the edge, so the loop only redraws and does nothing
            // else with the key.
            return true;
        case KeyAction::Down:
            if (selected < count) ++selected;
            return true;
        case KeyAction::First:
            selected = 1;
            return true;
        case KeyAction::Last:
            selected = count;
            return true;
        default:
            return false;
    }
}

void RunItem(const std::vector<MenuItem>& items, int selected, int step) {
    // The 1-based highlight is turned into an index. Step is 0 for Enter and +1 or -1 for '+' and
    // '-'. items.at throws std::out_of_range on a bad index, which ReportingErrors catches in its
    // last handler.
    handleCommand(static_cast<MVCommands>(items.at(static_cast<size_t>(selected - 1)).command),
                  step);
}

// The terminal's size, asked once when a menu opens and again only after it changed, also
// when the change came while a sub-menu or a prompt had the screen.
struct ScreenSize {
    int rows = 0;
    int cols = 0;
    unsigned changesSeen = 0;

    ScreenSize() { query(); }
    // A resize that came while a sub-menu or prompt had the screen still raises resize_count, so
    // the next refresh here sees it.
    void refresh() {
        if (changesSeen != Term::resize_count()) query();
    }
    void query() {
        changesSeen = Term::resize_count();
        Term::get_term_size(rows, cols);
    }
};

// Between keys the menus look after the audio devices this often.
constexpr int kWatchTickMs = 250;

// Null until SetBetweenKeys is called, and checked on every tick.
bool (*g_betweenKeys)() = nullptr;

// The next key, or RESIZE, or TICK when the status line or a setting changed meanwhile; a tick
// that changed nothing is not returned.
int NextKeyOrChange() {
    for (;;) {
        // Waits up to kWatchTickMs for a key, and returns TICK when none came.
        const int key = Term::read_key_or_resize(kWatchTickMs);
        if (key != Term::Key::TICK) return key;
        // The device watch is given steady-clock milliseconds, which changes to the wall clock do
        // not move.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const bool devices = WatchAudioDevices(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        // Both the device watch and the between-keys work run on every tick, because each is
        // evaluated before they are combined.
        const bool work = g_betweenKeys != nullptr && g_betweenKeys();
        // Returning TICK makes the caller redraw; a tick that changed nothing keeps waiting
        // without drawing.
        if (devices || work) return key;
    }
}

template <typename Body>
int ReportingErrors(Body body) {
    try {
        return body();
    } catch (const Term::Interrupted&) {
        // This handler comes before the others, so neither of them swallows the request to end.
        throw;  // the program is asked to end: every screen unwinds to the shutdown
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "Runtime error: %s\n", error.what());
        std::fflush(stderr);
        // 2 for a runtime error, 1 for any other exception, and otherwise whatever body returns.
        return 2;
    } catch (...) {
        std::fputs("Unknown error.\n", stderr);
        std::fflush(stderr);
        return 1;
    }
}

}  // namespace

void SetBetweenKeys(bool (*work)()) { g_betweenKeys = work; }

int MENU_MainMenu(std::string title) {
    return ReportingErrors([&title] {
        const Term::Terminal terminal = Term::Terminal::FullScreen();
        ScreenSize size;
        int selected = 1;
        // The main menu leaves its loop only when gl_Working turns false or an exception escapes.
        while (gl_Working) {
            // The count is read again on every pass, so the list is drawn as it stands after each
            // command.
            const int count = static_cast<int>(glMAIN_MENU.size());
            TellUnsavedSettings();
            size.refresh();
            menu_render(size.rows, size.cols, glMAIN_MENU, selected, title);
            const int key = NextKeyOrChange();
            // A resize or a changed status only redraws; the key handling below is skipped.
            if (key == Term::Key::RESIZE || key == Term::Key::TICK) continue;
            const KeyAction action = ActionFor(key, true);
            if (MoveHighlight(action, count, selected)) continue;
            // Enter does nothing on an empty main menu.
            if (action == KeyAction::Choose && count > 0) RunItem(glMAIN_MENU, selected, 0);
            if (action == KeyAction::AskQuit) handleCommand(CMD_EXIT, 0);
        }
        return 0;
    });
}

int MENU_DisplayMenu(std::vector<MenuItem>& items, const std::string& title, bool closeOnEnter) {
    // An empty list returns at once without taking the screen.
    if (items.empty()) return 0;
    return ReportingErrors([&] {
        const Term::Terminal terminal = Term::Terminal::FullScreen();
        ScreenSize size;
        int selected = 1;
        // The sub-menu leaves only on Close, on Enter when closeOnEnter is set, or through an
        // exception.
        for (;;) {
            const int count = static_cast<int>(items.size());
            TellUnsavedSettings();
            size.refresh();
            menu_render(size.rows, size.cols, items, selected, title);
            const int key = NextKeyOrChange();
            if (key == Term::Key::RESIZE || key == Term::Key::TICK) continue;
            const KeyAction action = ActionFor(key, false);
            if (MoveHighlight(action, count, selected)) continue;
            switch (action) {
                case KeyAction::Choose:
                    RunItem(items, selected, 0);
                    if (closeOnEnter) return 0;
                    break;
                case KeyAction::StepUp:
                    // '+' and '-' run the highlighted item with step 1 or -1, and the menu stays
                    // open.
                    RunItem(items, selected, 1);
                    break;
                case KeyAction::StepDown:
                    RunItem(items, selected, -1);
                    break;
                case KeyAction::Close:
                    return 0;
                default:
                    break;
            }
        }
    });
}
