// mvconsole-ctl: changes the running console's settings and reads its status from anywhere the
// same user is, such as a desktop shortcut or a status bar.
#include <cstdio>
#include <string>

#include "control/ControlSocket.h"

namespace {

// The time limit, in milliseconds, passed to SendControlRequest for the console's answer.
constexpr int kAnswerMs = 3000;

const char* const kUsage =
    "Usage: mvconsole-ctl COMMAND [ARGUMENTS]\n"
    "\n"
    "Tells the Moravel console of this user what to do, as its menus would.\n"
    "\n"
    "Commands:\n"
    "  on, off, toggle            processing on, off, or the other way round\n"
    "  voice next | prev | ID     the next or previous voice effect, or the one of an id\n"
    "                             (0 none, 4 to 17, 20 the chain)\n"
    "  voice woman | man | child | giant\n"
    "                             a voice that measures the speaker and lands on a\n"
    "                             woman's, a man's, a child's or a giant's (ids 21 to 24)\n"
    "  effect next | prev | ID    the same for the sound effects (0 none, 1 to 4)\n"
    "  set KEY=VALUE...           settings as MVConsole.ini holds them, held to their\n"
    "                             ranges; one bad KEY=VALUE and nothing is changed\n"
    "  get [KEY...]               KEY=value lines (every setting when no key is given)\n"
    "  status [--json]            the voice, the devices, the delay from microphone to\n"
    "                             cable, breaks and their causes, the processing's load;\n"
    "                             with woman, man, child or giant, the speaker's measured\n"
    "                             pitch and formant scale and the shifts applied now\n"
    "\n"
    "Exit status: 0 done, 1 no console answers, 2 the console refused (nothing changed).\n";

}  // namespace

// Only argv[1] is checked for --help, so "get --help" is sent to the console. With no arguments
// the usage goes to stderr with status 2; with --help it goes to stdout with status 0.
int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string request;
    // The arguments are joined with single spaces: mvconsole-ctl set a=1 b=2 sends "set a=1 b=2".
    // An argument that itself contains a space cannot be told apart from two arguments.
    for (int i = 1; i < argc; ++i) request += std::string(i > 1 ? " " : "") + argv[i];
    // The request travels as one line, so a newline inside an argument would split it; it is
    // refused with status 2 before anything is sent.
    if (request.find('\n') != std::string::npos) {
        std::fputs("mvconsole-ctl: a command is one line\n", stderr);
        return 2;
    }
    ControlReply reply;
    std::string why;
    if (!SendControlRequest(request, kAnswerMs, reply, why)) {
        std::fprintf(stderr, "mvconsole-ctl: %s\n", why.c_str());
        return 1;
    }
    // The console's text goes to stdout when it did the command and to stderr otherwise. A refusal
    // exits with kControlRefused, which the usage text gives as 2.
    std::fputs(reply.text.c_str(), reply.status == kControlDone ? stdout : stderr);
    return reply.status == kControlDone ? 0 : kControlRefused;
}
