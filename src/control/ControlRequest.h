#pragma once
// What the console does with a request of mvconsole-ctl: one line of words, looked up in a
// table of commands. Runs on the main thread and changes the user's settings as the menus do;
// a request that cannot be done whole is refused and changes nothing.
#include <string>

constexpr int kControlDone = 0;
constexpr int kControlRefused = 2;

struct ControlReply {
    int status = kControlDone;  // kControlDone or kControlRefused
    std::string text;           // what mvconsole-ctl prints: the output, or the reason
    bool changed = false;       // a setting changed: the screen and the file are to follow
};

// "on", "off", "toggle", "voice next|prev|ID", "effect next|prev|ID", "set KEY=VALUE...",
// "get [KEY...]", "status [--json]".
ControlReply RunControlRequest(const std::string& line);
