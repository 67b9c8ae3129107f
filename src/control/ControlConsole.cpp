/*
 * Hooks the control socket into the console's menus. StartControl opens the socket and sets two
 * hooks: the terminal's wait for keys also wakes for the socket's descriptors, and between keys
 * AnswerControlRequests runs each complete request on the main thread. StopControl removes both
 * hooks before it closes the socket.
 */
#include "control/ControlConsole.h"

#include <chrono>

#include "config/Settings.h"
#include "ui/MenuLabels.h"
#include "ui/MenuLoops.h"
#include "ui/MenuRender.h"
#include "ui/terminal/Terminal.h"

namespace {

size_t ControlWakeFds(int* fds, size_t capacity) { return gl_controlServer.WakeFds(fds, capacity); }

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A request that changed something refreshes the menu labels and writes the configuration file at
// once, so the screen and the file show the same state a menu change would leave.
ControlReply RunAndFollow(const std::string& line) {
    const ControlReply reply = RunControlRequest(line);
    if (reply.changed) {
        UpdateMenuLabels();
        SaveCurrentConfiguration();
    }
    return reply;
}

}  // namespace

void StartControl() {
    std::string why;
    if (!gl_controlServer.Open(why)) {
        gl_StatusNote = "  (mvconsole-ctl: " + why + ")";
        return;
    }
    Term::set_wake_source(ControlWakeFds);
    SetBetweenKeys(AnswerControlRequests);
}

bool AnswerControlRequests() { return gl_controlServer.Service(RunAndFollow, NowMs()); }

void StopControl() {
    SetBetweenKeys(nullptr);
    Term::set_wake_source(nullptr);
    gl_controlServer.Close();
}
