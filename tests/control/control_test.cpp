// The control commands on the settings, and the control socket against clients as they come:
// well-behaved, junk, a line of megabytes, hundreds in a row, dozens that say nothing, and one
// of another user.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "config/UserSettings.h"
#include "control/ControlRequest.h"
#include "control/ControlSocket.h"
#include "effects/EffectCatalogue.h"
#include "support/FreshProgramState.h"
#include "support/TempDir.h"

namespace {

using ControlCommands = FreshProgramState;

// Milliseconds on the steady clock, passed to each Service call as its "now"; it never goes
// backwards when the wall clock is set.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A connection to `path` that sends `bytes` and reads until the other side closes.
std::string Exchange(const std::string& path, const std::string& bytes, bool waitForClose = true) {
    // A failed connect returns the "(no connection)" marker instead of an answer, and every test's
    // comparison of the answer then fails on it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The {} initialiser zeroes sun_path, and strncpy copies at most one byte less than the field,
    // so the path always ends in a zero even when it is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "(no connection)";
    }
    // send may take only part of what is left, so the 4 MiB line goes over several calls.
    // MSG_NOSIGNAL makes a peer that already closed show as an error return instead of a SIGPIPE
    // that would end the test.
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the console gave up on us: fine, it said why
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    // Collects everything until recv returns 0, when the server closes, or an error. With
    // waitForClose false nothing is read and the answer is empty.
    for (ssize_t n; waitForClose && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// A console's socket in a folder of its own, answered by a thread as the menus answer it.
class ServedSocket : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR is pointed at the test's own temporary folder before Open, so the socket is
    // made there and no other console's socket is touched.
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        std::string why;
        ASSERT_TRUE(server.Open(why)) << why;
        path = server.Path();
        // The serving thread calls Service every 5 ms until stop is set. The handler counts each
        // line and echoes it after "heard", so an answer such as "0\nheard get ENABLED\n" shows
        // the status line for kControlDone followed by the handler's text.
        serving = std::thread([this] {
            while (!stop) {
                server.Service([this](const std::string& line) {
                    ++requests;
                    return ControlReply{kControlDone, "heard " + line + "\n", false};
                }, NowMs());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // stop is set and the thread joined before Close, so Close never runs while the thread is
    // still inside Service.
    void TearDown() override {
        stop = true;
        if (serving.joinable()) serving.join();
        server.Close();
    }

    // How long a well-behaved request waits for its answer, in ms.
    double Answered(const std::string& request, std::string& answer) {
        const auto start = std::chrono::steady_clock::now();
        answer = Exchange(path, request + "\n");
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

    TempDir dir;
    ControlServer server;
    std::string path;
    std::thread serving;
    // Atomic because the test thread sets it and the serving thread reads it.
    std::atomic<bool> stop{false};
    // Incremented on the serving thread and read on the test thread; it counts only lines that
    // reached the handler.
    std::atomic<int> requests{0};
};

}  // namespace

// "next" and "prev" step in the voice menu's order, not by number: 6 next gives 7, and two prev
// from 7 give 5.
TEST_F(ControlCommands, StepAndChooseTheVoiceAndTheEffectAsTheMenusOfferThem) {
    SS_VavorOzodediEffect = 6;  // Female
    EXPECT_TRUE(RunControlRequest("voice next").changed);
    EXPECT_EQ(SS_VavorOzodediEffect, 7) << "Helium follows Female in the voice menu";
    RunControlRequest("voice prev");
    RunControlRequest("voice prev");
    EXPECT_EQ(SS_VavorOzodediEffect, 5) << "Male comes before Female";
    // prev from the first item, 9, wraps round to the last, 24.
    SS_VavorOzodediEffect = 9;  // Alien, the first item
    RunControlRequest("voice prev");
    EXPECT_EQ(SS_VavorOzodediEffect, 24) << "round to Giant, the last voice offered";
    // next from 17 goes straight to 21, so the numbers in between are never reached by stepping.
    SS_VavorOzodediEffect = 17;  // Silence, the menu's last with an effect
    RunControlRequest("voice next");
    EXPECT_EQ(SS_VavorOzodediEffect, 21) << "past the menu's voices: Woman";
    EXPECT_EQ(RunControlRequest("voice GIANT").status, kControlDone);
    EXPECT_EQ(SS_VavorOzodediEffect, 24);
    EXPECT_EQ(RunControlRequest("voice 22").status, kControlDone);
    EXPECT_EQ(SS_VavorOzodediEffect, 22);
    // From 0, which is no voice, next lands on the menu's first item, 9.
    SS_VavorOzodediEffect = 0;
    RunControlRequest("voice next");
    EXPECT_EQ(SS_VavorOzodediEffect, 9) << "from none, the first";
    EXPECT_EQ(RunControlRequest("voice 20").status, kControlDone);
    EXPECT_EQ(SS_VavorOzodediEffect, 20);
    RunControlRequest("effect next");
    EXPECT_EQ(SS_EffectType.load(), SoundEffectRows().front().id) << "the effect menu's first";
    EXPECT_EQ(RunControlRequest("effect 2").status, kControlDone);
    EXPECT_EQ(SS_EffectType, 2);

    SS_MORAVEL_ACTIVE = true;
    RunControlRequest("toggle");
    EXPECT_FALSE(SS_MORAVEL_ACTIVE);
    RunControlRequest("on");
    EXPECT_TRUE(SS_MORAVEL_ACTIVE);

    // Every refused line must leave both voice and effect as they were, come back with non-empty
    // text and not report a change. The cases are numbers not offered, an unknown name, a sign, an
    // extra word, a missing argument and the empty line.
    for (const char* refused : {"voice 3", "voice 18", "voice 25", "voice women", "voice -1", "voice x", "voice",
                                "voice next now", "effect 5", "on please", "frobnicate", ""}) {
        const int8_t voice = SS_VavorOzodediEffect;
        const int32_t effect = SS_EffectType;
        const ControlReply reply = RunControlRequest(refused);
        EXPECT_EQ(reply.status, kControlRefused) << refused;
        EXPECT_FALSE(reply.changed) << refused;
        EXPECT_FALSE(reply.text.empty()) << refused;
        EXPECT_EQ(SS_VavorOzodediEffect, voice) << refused;
        EXPECT_EQ(SS_EffectType, effect) << refused;
    }
}

TEST_F(ControlCommands, SetHoldsValuesAsTheLoaderDoesAndRefusesAllForOneBadWord) {
    // One set line applies all of its words. The out-of-range pitch gets a "held to" line before
    // its held value, so the reply has four lines for three words.
    ControlReply reply = RunControlRequest("set MANUAL_PITCH=-100000 FORMANT_ENABLED=1 FORMANT_SHIFT=330");
    EXPECT_EQ(reply.status, kControlDone);
    EXPECT_TRUE(reply.changed);
    EXPECT_EQ(reply.text,
              "MANUAL_PITCH=-100000 held to -1500\nMANUAL_PITCH=-1500\nFORMANT_ENABLED=1\n"
              "FORMANT_SHIFT=330\n");
    // The key's -1500 reads back as -15.0f in SS_Manual_Pitch: the key divided by 100.
    EXPECT_EQ(SS_Manual_Pitch, -15.0f);
    EXPECT_TRUE(SS_Formant_Enabled);

    // One bad word refuses the whole line, so MANUAL_PITCH=250 next to it is never applied. A
    // number too long for the key is refused, not held to the range as -100000 was.
    for (const char* refused : {"set MANUAL_PITCH=250 FORMANT_SHIFT=abc", "set MANUAL_PITCH=250 NOPE=1",
                                "set DEVICE_CAPTURE_IDX=2", "set MANUAL_PITCH", "set",
                                "set MANUAL_PITCH=99999999999"}) {
        reply = RunControlRequest(refused);
        EXPECT_EQ(reply.status, kControlRefused) << refused;
        EXPECT_EQ(SS_Manual_Pitch, -15.0f) << refused << ": nothing changes";
    }
    // Only the text is checked for this key: its reply must mention Setup.
    EXPECT_NE(RunControlRequest("set DEVICE_PLAYBACK_IDX=1").text.find("Setup"), std::string::npos);

    // get answers in the order asked, one key=value per line, in the key's own units (-1500, not
    // -15).
    EXPECT_EQ(RunControlRequest("get MANUAL_PITCH FORMANT_SHIFT").text,
              "MANUAL_PITCH=-1500\nFORMANT_SHIFT=330\n");
    // A bare get lists every row of SettingKeys().
    const std::string all = RunControlRequest("get").text;
    for (const SettingKey& row : SettingKeys()) {
        EXPECT_NE(all.find(std::string(row.key) + "="), std::string::npos) << row.key;
    }
    EXPECT_EQ(RunControlRequest("get NOPE").status, kControlRefused);
    EXPECT_NE(RunControlRequest("status").text.find("no device is running"), std::string::npos);
    EXPECT_EQ(RunControlRequest("status --json").text.front(), '{');
    EXPECT_EQ(RunControlRequest("status --yaml").status, kControlRefused);
}

// The first answer must arrive within a second and carry the status line and the handler's echo.
TEST_F(ServedSocket, AnswersItsUserAndNoOneWaitsForAClientThatMisbehaves) {
    std::string answer;
    EXPECT_LT(Answered("get ENABLED", answer), 1000.0);
    EXPECT_EQ(answer, "0\nheard get ENABLED\n");

    // Junk, and a line of 4 MiB: refused, and the console goes on.
    EXPECT_EQ(Exchange(path, std::string("\x01\xff junk\n", 8)).substr(0, 2), "0\n");
    // 4 << 20 is 4,194,304 bytes with no newline. The server answers with the refusal instead of
    // reading it all, which is why Exchange stops sending when send fails.
    const std::string huge = Exchange(path, std::string(4 << 20, 'x'));
    EXPECT_NE(huge.find("refused: a request is one line of at most"), std::string::npos) << huge;

    // Dozens that connect and say nothing while hundreds come and go.
    std::vector<int> silent;
    // 40 clients that connect and then send nothing, held open through the loop below; a connect
    // that fails is closed and not counted.
    for (int i = 0; i < 40; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            silent.push_back(fd);
        } else {
            close(fd);
        }
    }
    int answered = 0;
    double slowest = 0.0;
    // 300 requests in a row beside the silent clients: each must get the full answer, and none may
    // take 2 s.
    for (int i = 0; i < 300; ++i) {
        slowest = std::max(slowest, Answered("get ENABLED", answer));
        answered += answer == "0\nheard get ENABLED\n";
    }
    std::printf("[ figures  ] 300 requests beside 40 silent clients: %d answered, the slowest "
                "after %.0f ms\n", answered, slowest);
    EXPECT_EQ(answered, 300);
    EXPECT_LT(slowest, 2000.0);
    // The silent ones are told and dropped once their time is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(kControlRequestMs + 300));
    char buffer[256];
    // MSG_DONTWAIT reads only what has already arrived, so a server that never tells the client
    // fails the test instead of hanging it.
    const ssize_t got = recv(silent.front(), buffer, sizeof buffer, MSG_DONTWAIT);
    EXPECT_GT(got, 0);
    EXPECT_NE(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0).find("no request line"),
              std::string::npos);
    for (const int fd : silent) close(fd);
    // After the silent clients are gone, a new request is still answered within a second.
    EXPECT_LT(Answered("get ENABLED", answer), 1000.0);
}

TEST_F(ServedSocket, AnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can be another user here";
    // Let the other user reach the socket at all, so that the console itself must refuse.
    chmod(dir.path().c_str(), 0755);
    chmod(path.c_str(), 0666);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The child sets the group before the user, since after setuid it may no longer change its
    // group. It exits with 3 if it cannot switch.
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const std::string answer = Exchange(path, "on\n");
        (void)!write(pipe_fds[1], answer.data(), answer.size());
        _exit(0);
    }
    // The parent closes its write end, so read sees end of file once the child exits.
    close(pipe_fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Exit status 0 shows the child did switch users and ran the exchange.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(answer, "2\nrefused: the console belongs to another user\n");
    EXPECT_EQ(requests.load(), 0) << "the request was never run";
}

TEST(ControlServer, ASecondConsoleLeavesTheFirstItsSocketAndALeftOverOneIsReplaced) {
    TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    std::string why;
    ControlServer first;
    ASSERT_TRUE(first.Open(why)) << why;
    ControlServer second;
    // While the first console holds the socket, a second Open fails and leaves the reason in
    // `why`.
    EXPECT_FALSE(second.Open(why));
    EXPECT_EQ(why, "another Moravel console answers mvconsole-ctl");
    struct stat info {};
    ASSERT_EQ(stat(first.Path().c_str(), &info), 0);
    // Only the owner may read or write the socket file: 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A console that ended without closing leaves its socket behind: nobody answers on it.
    const std::string path = first.Path();
    first.Close();
    EXPECT_NE(stat(path.c_str(), &info), 0) << "closing removes the socket";
    // A socket bound and closed without listen leaves a file on the path that nobody answers; the
    // second Open must replace it.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    EXPECT_TRUE(second.Open(why)) << why;

    // Without a runtime folder: a folder of the user's own, that only the user may enter.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string fallback = ControlSocketPath(true, why);
    ASSERT_FALSE(fallback.empty()) << why;
    ASSERT_EQ(stat(fallback.substr(0, fallback.rfind('/')).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Opening that folder to 0755 makes the next call refuse: it returns an empty path and sets
    // `why`.
    chmod(fallback.substr(0, fallback.rfind('/')).c_str(), 0755);
    EXPECT_TRUE(ControlSocketPath(true, why).empty()) << "a folder others may enter is refused";
    EXPECT_NE(why.find("only this user may enter"), std::string::npos);
}
