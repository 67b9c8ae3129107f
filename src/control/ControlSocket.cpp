/*
 * Carries control requests over a Unix stream socket between the console and its client.
 * ControlSocketPath picks the place. ControlServer::Open claims the socket or replaces a stale
 * one, and Close releases it. Service is called from the console's wait for keys: it accepts peers
 * of the same user, gathers one line per client without blocking, runs it, sends back the status
 * line and the text, and closes the connection. SendControlRequest is the client side: one line
 * out, then everything read until the console closes the connection or time runs out.
 */
#include "control/ControlSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kSocketName = "moravel-control.sock";

// errno is read when this is called, so it must come right after the failing call, before anything
// else can change errno.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// A folder that only its owner, this user, can enter.
bool PrivateFolder(const std::string& path, std::string& why) {
    // lstat does not follow a symbolic link, so a link at the path fails S_ISDIR and is refused.
    // The mode test needs no group or other bits: 0700 passes, 0750 fails.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        why = Reason(path);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        why = path + " is not a folder of this user's own that only this user may enter";
        return false;
    }
    return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address, std::string& why) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The >= test leaves room for the terminating NUL, which the memcpy copies as its last byte.
    if (path.size() >= sizeof address.sun_path) {
        why = path + " is too long for a socket's name";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Two ways to keep a write to a closed peer from raising SIGPIPE: this per-socket option, or the
// per-send flag below, whichever the platform defines. Where neither exists, both do nothing.
void NoSigPipe(int fd) {
#ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#else
    (void)fd;
#endif
}

int SendFlags() {
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL;
#else
    return 0;
#endif
}

int StreamSocket() {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // FD_CLOEXEC keeps the descriptor out of any program this process executes.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    NoSigPipe(fd);
    return fd;
}

// Nonblocking descriptors make accept and recv return at once with an error when nothing is
// waiting, which Service relies on so it never stalls the menus.
void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Whether the peer of a connection runs as this user.
bool PeerIsThisUser(int fd) {
#if defined(SO_PEERCRED)
    // The peer's user id comes from SO_PEERCRED where it exists, otherwise from getpeereid. A
    // failed query counts as another user.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(fd, &uid, &gid) == 0 && uid == getuid();
#endif
}

// The wire form is the status number, a newline, then the text. A refusal "why\n" goes out as
// "2\nwhy\n".
std::string Wire(const ControlReply& reply) {
    return std::to_string(reply.status) + "\n" + reply.text;
}

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

std::string ControlSocketPath(bool make, std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder is used as given, without the ownership check below.
    if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/" + kSocketName;
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = (temporary != nullptr && *temporary != '\0') ? temporary : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Otherwise trailing slashes are stripped first. TMPDIR "/var/tmp//" for uid 1000 gives
    // "/var/tmp/moravel-1000/moravel-control.sock", and a bare "/" is kept.
    folder += "/moravel-" + std::to_string(getuid());
    // EEXIST is accepted so later runs reuse the folder; PrivateFolder then refuses one that
    // another user made or left open.
    if (make && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = Reason(folder);
        return "";
    }
    if (!PrivateFolder(folder, why)) return "";
    return folder + "/" + kSocketName;
}

ControlServer::~ControlServer() { Close(); }

bool ControlServer::Open(std::string& why) {
    // Close comes first, so opening again releases any earlier socket and its clients.
    Close();
    const std::string path = ControlSocketPath(true, why);
    sockaddr_un address;
    if (path.empty() || !SocketAddress(path, address, why)) return false;

    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            why = path + " is there and is not a socket";
            return false;
        }
        // A console that answers keeps its socket; one left behind by a console that is gone
        // refuses the connection and is replaced.
        const int probe = StreamSocket();
        const bool answered =
            probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // The probe only tells whether something accepts connections; it is closed either way
        // before deciding.
        if (probe >= 0) close(probe);
        if (answered) {
            why = "another Moravel console answers mvconsole-ctl";
            return false;
        }
        unlink(path.c_str());
    }

    const int fd = StreamSocket();
    if (fd < 0) {
        why = Reason("socket");
        return false;
    }
    // Any failing step reports the path with errno and closes the descriptor; listen keeps up to
    // 64 pending connections.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
        why = Reason(path);
        close(fd);
        return false;
    }
    // A nonblocking listener lets Service's accept loop end as soon as the queue is empty.
    NonBlocking(fd);
    listener_ = fd;
    path_ = path;
    return true;
}

void ControlServer::Close() {
    // Clients are closed even when the listener is already closed. The file is unlinked only when
    // this server held a listener, so Close after a failed Open never removes another console's
    // socket.
    for (const Client& client : clients_) close(client.fd);
    clients_.clear();
    if (listener_ < 0) return;
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
}

// The listener comes first, then clients in arrival order; any beyond capacity are left out of the
// returned count.
size_t ControlServer::WakeFds(int* fds, size_t capacity) const {
    size_t count = 0;
    if (listener_ >= 0 && count < capacity) fds[count++] = listener_;
    for (const Client& client : clients_) {
        if (count < capacity) fds[count++] = client.fd;
    }
    return count;
}

void ControlServer::Answer(Client& client, const ControlReply& reply) {
    const std::string wire = Wire(reply);
    // The reply is short and the connection new: it fits the socket's buffer, and a client
    // that does not read it loses it rather than holding up the console.
    (void)!send(client.fd, wire.data(), wire.size(), SendFlags() | MSG_DONTWAIT);
}

// Erasing moves later clients down one place, so a caller walking the list must not advance its
// index after a Drop.
void ControlServer::Drop(size_t index) {
    close(clients_[index].fd);
    clients_.erase(clients_.begin() + static_cast<long>(index));
}

bool ControlServer::Service(const std::function<ControlReply(const std::string&)>& run,
                            uint64_t nowMs) {
    if (listener_ < 0) return false;
    for (;;) {
        // The loop ends at the first accept failure, normally when no connection is pending.
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) break;
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        NoSigPipe(fd);
        NonBlocking(fd);
        // The deadline counts from this service call: at nowMs 10000 the client has until 12000 to
        // finish its line.
        Client client{fd, "", nowMs + kControlRequestMs};
        // A peer of another user is answered and closed without ever joining clients_.
        if (!PeerIsThisUser(fd)) {
            Answer(client, ControlReply{kControlRefused, "refused: the console belongs to another user\n", false});
            close(fd);
            continue;
        }
        // New clients are appended, so the front one has waited longest. It is dropped before the
        // push, so the list never exceeds kControlClients.
        if (clients_.size() >= kControlClients) {
            Answer(clients_.front(), ControlReply{kControlRefused, "refused: no request line "
                                                  "before too many others came\n", false});
            Drop(0);
        }
        clients_.push_back(client);
    }

    bool changed = false;
    for (size_t i = 0; i < clients_.size();) {
        Client& client = clients_[i];
        char buffer[1024];
        bool ended = false;
        for (;;) {
            // Reading stops once a newline is in or the line passes the limit, so one call never
            // grows the line without bound. got == 0 means the peer closed; a negative result
            // means nothing more for now.
            const ssize_t got = recv(client.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                client.line.append(buffer, static_cast<size_t>(got));
                if (client.line.find('\n') != std::string::npos ||
                    client.line.size() > kControlRequestBytes) {
                    break;
                }
                continue;
            }
            if (got == 0) ended = true;
            break;  // nothing more for now, or the client is gone
        }
        const size_t newline = client.line.find('\n');
        // "on\n" has its newline at 2 and runs "on"; anything after the first newline is ignored.
        if (newline != std::string::npos && newline <= kControlRequestBytes) {
            const ControlReply reply = run(client.line.substr(0, newline));
            changed = changed || reply.changed;
            Answer(client, reply);
            Drop(i);
        } else if (client.line.size() > kControlRequestBytes) {
            Answer(client, ControlReply{kControlRefused, "refused: a request is one line of at most " +
                                                            std::to_string(kControlRequestBytes) +
                                                            " bytes\n", false});
            Drop(i);
        } else if (ended || nowMs >= client.deadlineMs) {
            if (!ended) {
                Answer(client, ControlReply{kControlRefused, "refused: no request line within " +
                                                                std::to_string(kControlRequestMs / 1000) +
                                                                " s\n", false});
            }
            Drop(i);
        } else {
            // Only a client kept for later advances i, because Drop has already shifted the next
            // client into slot i.
            ++i;
        }
    }
    return changed;
}

bool SendControlRequest(const std::string& request, int timeoutMs, ControlReply& reply,
                        std::string& why) {
    // make is false here, so the client never creates the folder; without one the path is empty
    // and the request fails.
    const std::string path = ControlSocketPath(false, why);
    sockaddr_un address;
    if (path.empty() || !SocketAddress(path, address, why)) return false;
    const int fd = StreamSocket();
    if (fd < 0) {
        why = Reason("socket");
        return false;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        why = "no Moravel console is running for this user (" + Reason(path) + ")";
        close(fd);
        return false;
    }
    const std::string line = request + "\n";
    // A short send counts as a failure just as an error does, since the console would only see
    // part of the line.
    if (send(fd, line.data(), line.size(), SendFlags()) != static_cast<ssize_t>(line.size())) {
        why = Reason("sending to the console");
        close(fd);
        return false;
    }
    std::string answer;
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= deadline) {
            why = "the console did not answer within " + std::to_string(timeoutMs / 1000) +
                  " s (a prompt or a message may be open in it)";
            close(fd);
            return false;
        }
        pollfd wait{fd, POLLIN, 0};
        // The poll timeout is the time left. A timeout or a failed poll goes back to the top,
        // where the deadline check ends the wait.
        if (poll(&wait, 1, static_cast<int>(deadline - now)) <= 0) continue;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            answer.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // recv returning 0 means the console closed the connection, so the answer is complete; any
        // error other than EINTR also ends the reading.
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    close(fd);
    const size_t newline = answer.find('\n');
    if (newline == std::string::npos) {
        why = "the console closed the connection without an answer";
        return false;
    }
    // "0\nprocessing on...\n" gives status 0 and the text after the first newline; a first line
    // that is not a number gives 0 through atoi.
    reply.status = std::atoi(answer.substr(0, newline).c_str());
    reply.text = answer.substr(newline + 1);
    return true;
}
