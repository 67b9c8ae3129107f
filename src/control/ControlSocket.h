#pragma once
// The console's control socket: a Unix socket that only its own user may use, in the user's
// runtime folder. A client sends one request line and reads the reply until the console closes
// the connection: the first line the status (0 done, 2 refused), then the text. Requests are
// read with a bounded length and a bounded time, and nothing ever waits for a client.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/ControlRequest.h"

// Where the user's console listens: moravel-control.sock in $XDG_RUNTIME_DIR, or, where that is
// unset, in a folder of the user's own, mode 0700, under $TMPDIR (or /tmp), made when `make`
// says so. Empty, with the reason, when no such place can be had safely.
std::string ControlSocketPath(bool make, std::string& why);

constexpr size_t kControlRequestBytes = 4096;  // the longest request line
constexpr uint64_t kControlRequestMs = 2000;   // how long a client may take to send it
// Clients read at once; one more replaces the one that has waited longest, so that a crowd that
// says nothing cannot keep the others out.
constexpr size_t kControlClients = 64;

class ControlServer {
public:
    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Takes the user's socket; false, with the reason, when another console answers on it or
    // the socket cannot be made. A socket left by a console that ended without closing it is
    // replaced.
    bool Open(std::string& why);
    // Closes the socket and removes its file.
    void Close();
    bool IsOpen() const { return listener_ >= 0; }
    const std::string& Path() const { return path_; }

    // The descriptors a wait should wake up for: the socket, and the clients being read.
    size_t WakeFds(int* fds, size_t capacity) const;

    // Takes new clients, reads what they sent and answers every complete request with `run`,
    // all without waiting; drops a client whose line is too long or late. True when a request
    // changed a setting.
    bool Service(const std::function<ControlReply(const std::string&)>& run, uint64_t nowMs);

private:
    struct Client {
        int fd;
        std::string line;
        uint64_t deadlineMs;
    };
    void Answer(Client& client, const ControlReply& reply);
    void Drop(size_t index);

    int listener_ = -1;
    std::string path_;
    std::vector<Client> clients_;
};

// The client side: sends `request` to the user's console and reads its reply, waiting at most
// `timeoutMs`. False, with the reason, when no console answers.
bool SendControlRequest(const std::string& request, int timeoutMs, ControlReply& reply,
                        std::string& why);
