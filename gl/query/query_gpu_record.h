// The GPU side of a query object: a 24-byte result buffer that stays mapped,
// the commands that make the GPU write begin and end snapshots and a
// completion word into it, and the result computation and waits.
#pragma once

#include <cstdint>

struct GLContext;
class GpuResource;

// Result buffer words: begin snapshot, end snapshot, completion word.
inline constexpr uint32_t kQueryBeginWord = 0;
inline constexpr uint32_t kQueryEndWord = 8;
inline constexpr uint32_t kQueryCompletionWord = 16;
inline constexpr uint32_t kQueryResultBytes = 24;
inline constexpr uint64_t kQueryWordUnwritten = ~uint64_t{0};

// Counter registers, 64 bits each, per vertex stream n.
inline constexpr uint32_t kStreamPrimitivesWrittenRegister = 0x5200;  // + 8n
inline constexpr uint32_t kStreamStorageNeededRegister = 0x5240;      // + 8n

// Predicate source registers of conditional rendering.
inline constexpr uint32_t kPredicateSource0Register = 0x2400;
inline constexpr uint32_t kPredicateSource1Register = 0x2408;
// Load the inverse of "the two sources are equal", combine by setting.
inline constexpr uint32_t kCmdRenderPredicate = 0x060000C2;

// Phases of a record.
inline constexpr uint32_t kQueryIdle = 0;
inline constexpr uint32_t kQueryBegun = 1;
inline constexpr uint32_t kQueryEnded = 2;

// Polls of the reuse wait before a re-begin gives up.
inline constexpr int kQueryReusePolls = 100000;

struct QueryGpuRecord {
    uint32_t target;
    uint32_t stream;  // the vertex stream of the primitive targets, else 0
    // Busy-poll detector: checks that follow each other within 1 ns of the
    // monotonic clock turn into one direct wait.
    int64_t lastPollTime;
    uint64_t pollGap;
    uint64_t pollSamples;
    volatile uint64_t* words;  // the mapped result buffer, or null
    uint32_t phase;
    uint8_t resultSeen;
    uint64_t sequence;  // written as the completion word at every end
    // Samples that passed on the CPU (the software pixel path) between the
    // begin and the end; the result adds them to the GPU's count.
    uint64_t cpuSamples;
    GpuResource* buffer;

    static void Init(QueryGpuRecord* record, uint32_t target, uint32_t stream);
    // Makes the result buffer on first use, then the begin snapshot.
    static bool Begin(QueryGpuRecord* record, GLContext* context);
    // The end snapshot and the completion write.
    static bool End(QueryGpuRecord* record, GLContext* context);
    // Waits until the result is complete (without a time-out) and returns it.
    static uint64_t GetResult(QueryGpuRecord* record, GLContext* context);
    // Whether the result is complete; waits only when the busy-poll detector
    // says the caller is polling in a tight loop.
    static bool IsResultAvailable(QueryGpuRecord* record, GLContext* context);
    static void ReleaseBuffer(QueryGpuRecord* record, GLContext* context);
    // Loads the end and begin depth counts into the predicate sources and
    // sets the predicate: true when samples passed.
    static void EmitRenderPredicate(QueryGpuRecord* record, GLContext* context);
};

// The result of the words by target; 0 for an unknown target.
uint64_t ComputeQueryResult(uint32_t target, uint64_t begin, uint64_t end);
