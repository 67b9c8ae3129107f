#pragma once
// Where the capture and playback threads of a duplex device meet, without SDL, so that tests
// drive it with simulated clocks.
//
// The capture thread pushes chunks into a lock-free ring. The playback thread asks for chunks
// of its own size; whenever its queue is empty, one block of exactly a period's captured
// frames is taken from the ring through a resampler and handed to the processing callback,
// whose output fills the queue again. The resampler's ratio follows a RateController that
// keeps a small, steady number of captured frames waiting: two device clocks that differ
// cost neither dropped nor repeated audio, and the delay does not creep.
//
// Silence is played only while the capture side has not delivered enough yet: at the start,
// and after it ran dry (counted). Captured audio is thrown away only when a stalled side left
// a backlog far beyond the target, or the ring is full (counted); a backlog goes where the
// audio after the cut continues what came before it, joined by a short crossfade.
//
// A playback side whose server holds a buffer of its own may instead take each block as soon as
// it is ready and keep the reserve there (the device's `timing.held`), telling the bridge what the server
// still holds whenever it asks; the controller then keeps that plus what waits here at the
// target, by the mean of a window rather than its least.
//
// The reserve adapts: when the capture side ran dry (or the server holding the reserve did), it
// grows by what was missing (up to a limit), so that a second gap of the same length is not
// heard, as far as the longest stalls need; after a quiet spell it is given back through the
// ratio, under a cent, so that a quiet system gets its low delay back. A backend whose graph
// runs both sides in one cycle says when that graph broke: what runs dry or comes late right
// then is the graph's, which every client in it suffers and no reserve here would cover.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/bridge/DriftResampler.h"
#include "audio/bridge/DuplexCounters.h"
#include "audio/bridge/FrameRing.h"
#include "audio/bridge/RateController.h"
#include "audio/device/DeviceDescription.h"

class DuplexBridge {
public:
    // Runs the processing for one block: `input` holds a period of captured frames (writable),
    // `output` takes a period of playback frames.
    using RunBlock = void (*)(void* user, float* output, float* input, uint32_t frames);

    // Sized by the device's channels, rate and period; its timing says what is kept against
    // stalls: captured frames waiting here beyond a block (spare, and how far that may grow
    // after the capture side ran dry), or, for a playback side that takes only what is ready,
    // what its server is to hold still unplayed when a block is made (held, and its growth).
    DuplexBridge(const DeviceDescription& device, DuplexCounters& counters, RunBlock run,
                 void* user, const RateController::Tuning& tuning = RateController::Tuning{});
    DuplexBridge(const DuplexBridge&) = delete;
    DuplexBridge& operator=(const DuplexBridge&) = delete;

    // Capture thread: `count` frames arrived at `nowNs` on a monotonic clock.
    void capture(const float* frames, uint32_t count, uint64_t nowNs);
    // Playback thread: the next `count` frames for the playback device, asked for at `nowNs`,
    // while the server still holds `heldFrames` of earlier ones unplayed (0 when not known).
    void render(float* out, uint32_t count, uint64_t nowNs, uint32_t heldFrames = 0);

    // Playback thread: how many frames `render` can hand out now from captured audio, without
    // running the capture side dry or playing silence while too little waits: what is left of
    // the current block, plus the next block once every frame it takes has arrived. A playback
    // side that may wait (the server holds some audio of its own) asks for no more than this.
    uint32_t readyFrames() const;

    // Playback thread, for a playback side whose server holds the reserve: the server ran dry.
    // The reserve grows (within its limit) so that the next stall of that length is ridden out,
    // and the controller forgets what it saw before. Returns the reserve to keep from now on,
    // and how far the burst that ends the stall may fill the server (in a spell of stalls, as
    // far as the reserve may grow; after a lone one, what lies beyond goes as backlog here).
    ServerReserve serverRanDry(uint64_t nowNs);
    // What is kept against stalls now: waiting here beyond a block, or held in the server.
    uint32_t reserveFrames() const { return reserve_; }

    // The device's thread (before the cycle's captured frames): the graph both sides run in
    // broke at `nowNs` (`cause`: a cycle late, or its length changed). Logged once for breaks
    // that come together; until the graph has been steady a while, a side that runs dry, a
    // late chunk or a burst neither grows the reserve nor holds it.
    void graphBroke(BreakCause cause, uint64_t nowNs);

    // Frames a stalled side may leave waiting beyond the target before the oldest are dropped.
    uint32_t backlogLimit() const { return backlogLimit_; }
    const DeviceDescription& device() const { return device_; }

    // Captured frames not yet turned into blocks: in the ring and inside the resampler.
    uint32_t waitingFrames() const { return ring_.fill() + resampler_.pending(); }
    // What waits at `nowNs` as if the capture side delivered frame by frame: the frames that
    // wait, plus those recorded since the last chunk arrived (at most one chunk's worth). It
    // moves smoothly where the frames waiting jump by whole chunks.
    uint32_t steadyWaitingFrames(uint64_t nowNs) const;

private:
    // Playback thread: the next block into queue_, or silence while too little is waiting.
    void produceBlock();
    // Resamples captured frames into input_; returns the frames made (a period unless the
    // ring ran dry).
    uint32_t resampleBlock(double ratio);
    void publishRatio(double ratio);
    // Drops about `count` of the oldest waiting frames, cut where the join is least heard;
    // returns how many went.
    uint32_t dropWaiting(uint32_t count);
    // Drops what waited beyond the reserve all through a window of blocks, from the second
    // on (the first has the start's own surplus).
    void trimSurplus(uint32_t& waiting);
    // The longest capture gap of the last moments (one still going on included), beyond what
    // the reserve covers.
    uint32_t missingBeyondReserve(uint64_t nowNs) const;
    // What the last captured chunk brought beyond a block: a graph's cycle may be four blocks
    // long, and the playback side asks for as much right after; that much is no backlog.
    uint32_t chunkBeyondBlock() const {
        const uint32_t chunk = lastChunkFrames_.load(std::memory_order_relaxed);
        return chunk > device_.periodFrames ? chunk - device_.periodFrames : 0;
    }
    // Whether the graph broke lately: what runs dry or comes late now is its doing.
    bool graphUnsteady(uint64_t nowNs) const;
    // A side ran dry: whether this break belongs to a spell of them.
    void noteRanDry();
    // How far a break may grow the reserve now: the whole limit within a spell of breaks, less
    // for a lone one.
    uint32_t growthLimit() const;
    // After `missing` frames were not there when needed: more reserve, within the limit.
    void growReserve(uint32_t missing);
    // Right after a side ran dry, what waits beyond a block (the burst that ended the stall)
    // becomes the reserve, within its limit, instead of being cut.
    void keepBurst(uint32_t waitingBeyondBlock);
    // The server refilled after running dry: the level that left, as the controller measured
    // it, becomes the reserve (within its limit), and what lies beyond the limit is kept too,
    // to be given back a frame at a time rather than at once by a sharp pitch.
    void keepRefill();
    // One more block in which nothing ran dry: a refill's surplus, and after a quiet spell the
    // reserve beyond its least, go back a frame at a time, both at one rate under a cent.
    void giveBack();
    void setReserve(uint32_t reserve);
    bool serverHoldsReserve() const { return device_.timing.held != 0; }
    // Captured frames that wait here beyond a block before one is made.
    uint32_t spare() const { return serverHoldsReserve() ? device_.timing.spare : reserve_; }
    // What the server holding the reserve lacks of it (and of a refill being given back) now.
    uint32_t serverShort() const {
        const uint32_t wanted = serverHoldsReserve() ? reserve_ + refillSurplus_ : 0;
        return wanted > heldFrames_ ? wanted - heldFrames_ : 0;
    }

    DeviceDescription device_;
    DuplexCounters& counters_;
    RunBlock run_;
    void* user_;
    FrameRing ring_;
    RateController controller_;
    uint32_t backlogLimit_;
    double maxRatio_;  // the most input frames per output frame the controller ever asks for
    // Playback thread only.
    DriftResampler resampler_;
    std::vector<float> staged_;  // captured frames on their way from the ring to the resampler
    std::vector<float> input_;   // one block for the callback, capture channels
    std::vector<float> queue_;   // one block from the callback, playback channels
    uint32_t queued_ = 0;        // frames of queue_ not yet played
    bool started_ = false;       // the first block of captured audio has been made
    bool primed_ = false;        // enough captured frames wait to make blocks
    uint64_t nowNs_ = 0;         // when the playback side asked last
    uint32_t heldFrames_ = 0;    // what its server held then
    // Kept against stalls: the spare waiting here, or what the server holds when it holds the
    // reserve; from its least (reserveFloor_) up to reserveLimit_.
    uint32_t reserve_ = 0;
    uint32_t reserveFloor_ = 0;
    uint32_t reserveLimit_ = 0;
    uint32_t blocksSinceGap_ = 0;  // blocks made since the reserve last grew or was needed
    uint64_t reserveNeededSeenNs_ = 0;  // the last reserveNeededNs_ the hold started again from
    uint32_t blocksSinceBreak_ = UINT32_MAX / 2;  // blocks made since a side last ran dry
    bool inSpell_ = false;  // the last break came soon after the one before
    bool settling_ = false;        // the server ran dry: the level it refills to is to be kept
    uint32_t refillSurplus_ = 0;   // of that level, what lies beyond the reserve's limit
    uint64_t giveBackOwed_ = 0;    // of a frame to give back, in millionths
    uint32_t windowBlocks_ = 0;    // blocks watched in the current window for a surplus
    uint32_t windowLeast_ = 0;     // the fewest frames waiting beyond a block meanwhile
    bool watching_ = false;        // past the start's first window
    uint32_t lastRequest_ = 1;     // frames the playback side asked for last
    // Written by the capture thread: when the last chunk came and how long it was.
    std::atomic<uint64_t> lastChunkNs_{0};
    std::atomic<uint32_t> lastChunkFrames_{0};
    // The longest gap between chunks lately, and when it ended.
    std::atomic<uint64_t> recentGapNs_{0};
    std::atomic<uint64_t> recentGapEndNs_{0};
    // When a capture gap last took more than half the reserve (or more than its least).
    std::atomic<uint64_t> reserveNeededNs_{0};
    // When the graph last broke.
    std::atomic<uint64_t> graphBrokeNs_{0};
};
