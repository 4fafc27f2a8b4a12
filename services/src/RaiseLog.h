#pragma once
// The SQLite back end's log of score raises: a file beside the database where each raise
// this process commits is written as one record of 32 bytes and synced before its writer
// is answered. The database's own log is then synced only now and then (and by its
// checkpoints): a raise costs the disk 32 bytes where its pages cost about 16 KB.
//
// A raise applied twice changes nothing (a best score only rises), so after a crash every
// record of the last two rounds is applied again, whether or not the database's log kept
// it. The file has a fixed size, in two halves: each round of records fills one, the next
// round the other, so a new round may start as soon as the round before the current one
// (whose half it writes over) is on disk in the database's own log.
//
// One process writes the file; another that opens it meanwhile gets nothing and syncs
// the database's log for each of its commits, as before.
#include "Storage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flipnook::service {

struct LoggedRaise {
    UserId player = 0;
    unsigned level = 0;
    std::uint32_t score = 0;
    std::int64_t achievedMicros = 0;
};

class RaiseLog {
public:
    static constexpr std::size_t kRecordBytes = 32;
    static constexpr std::size_t kDefaultRecords = 1 << 18; // 8 MB

    // Opens (or makes, zero-filled, for the owner only) the file and takes it for this
    // process. Nothing when another holds it; StorageError when it cannot be read or made.
    static std::unique_ptr<RaiseLog> open(const std::string& path, std::size_t records = kDefaultRecords);
    ~RaiseLog();
    RaiseLog(const RaiseLog&) = delete;
    RaiseLog& operator=(const RaiseLog&) = delete;

    // The records of the last two rounds found at open: the raises to apply again, before
    // anything is appended.
    const std::vector<LoggedRaise>& found() const { return found_; }

    // Writes the raises after those of this round; false (nothing written) when they do
    // not fit in its half. Not on disk before sync().
    bool append(const std::vector<LoggedRaise>& raises);
    void sync();
    // A new round, in the other half: only once every record of the round before the
    // current one is on disk elsewhere.
    void startRound();
    // A clean stop: an empty round on disk, so that the next start applies nothing.
    void close();

    std::size_t used() const { return used_; }             // records of this round
    std::size_t capacity() const { return capacity_ / 2; } // of a round

private:
    RaiseLog(int fd, std::string path, std::size_t capacity);
    std::size_t halfStart(std::uint32_t round) const; // in bytes

    int fd_ = -1;
    std::string path_;
    std::size_t capacity_ = 0; // records
    std::size_t used_ = 0;     // records written this round
    std::uint32_t round_ = 0;
    std::vector<LoggedRaise> found_;
    std::vector<unsigned char> buffer_;
};

} // namespace flipnook::service
