/*
 * Keeps score raises in a preallocated file of fixed-size, checksummed records, split into two
 * halves that successive rounds fill in turn. Opening locks the file, gathers the raises of the
 * newest two rounds for the caller to apply again, and goes on with the next round number.
 * Appended records count as durable only after a sync, and the caller decides when a new round may
 * overwrite the older half. A clean stop writes a mark that makes the earlier records too old to
 * be gathered.
 */
#include "RaiseLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace flipnook::service {
namespace {

constexpr std::uint16_t kMagic = 0x4652;

[[noreturn]] void failed(const std::string& what, const std::string& path) {
    throw StorageError("raise log " + path + ": " + what + ": " + std::strerror(errno));
}

// Little-endian, whatever the machine: the file may move with the database.
void put(unsigned char* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint64_t get(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// Over the record without its own checksum (bytes 20..23).
std::uint32_t checksum(const unsigned char* r) {
    uLong c = crc32(0L, Z_NULL, 0);
    c = crc32(c, r, 20);
    c = crc32(c, r + 24, 8);
    return std::uint32_t(c);
}

void encode(unsigned char* r, std::uint32_t round, const LoggedRaise& raise) {
    put(r, kMagic, 2);
    put(r + 2, raise.level, 2);
    put(r + 4, round, 4);
    put(r + 8, std::uint64_t(raise.player), 8);
    put(r + 16, raise.score, 4);
    put(r + 24, std::uint64_t(raise.achievedMicros), 8);
    // Written last, since the checksum covers the fields set above.
    put(r + 20, checksum(r), 4);
}

// pwrite may write less than asked or be interrupted, so the loop goes on from where it stopped.
bool writeAll(int fd, const unsigned char* p, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
        at += w;
    }
    return true;
}

} // namespace

std::unique_ptr<RaiseLog> RaiseLog::open(const std::string& path, std::size_t records) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) failed("cannot open", path);
    // The lock belongs to the open file, so it ends when the descriptor is closed or the process
    // dies.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return nullptr; // another storage writes it
        errno = e;
        failed("cannot lock", path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        failed("cannot read", path);
    }
    const std::size_t have = std::size_t(st.st_size) / kRecordBytes;
    // From here on the log owns fd, and its destructor closes it if a later step throws. A file
    // larger than asked for keeps its size.
    std::unique_ptr<RaiseLog> log(new RaiseLog(fd, path, std::max(records, have)));

    // What the last process left: the records of its newest two rounds.
    std::vector<unsigned char> all(have * kRecordBytes);
    for (std::size_t done = 0; done < all.size();) {
        const ssize_t r = ::pread(fd, all.data() + done, all.size() - done, off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) failed("cannot read", path);
        done += std::size_t(r);
    }
    std::uint32_t newest = 0;
    bool any = false;
    std::map<std::pair<UserId, unsigned>, LoggedRaise> best;
    // Zero-filled space fails on the magic number, a half-written record on the checksum.
    const auto valid = [](const unsigned char* r) {
        return get(r, 2) == kMagic && get(r + 20, 4) == checksum(r);
    };
    for (std::size_t i = 0; i < have; ++i) {
        const unsigned char* r = all.data() + i * kRecordBytes;
        if (!valid(r)) continue;
        const auto round = std::uint32_t(get(r + 4, 4));
        // The signed difference survives the wrap of the counter: round 0 after 4294967295 differs
        // by 1 and counts as newer.
        if (!any || std::int32_t(round - newest) > 0) newest = round;
        any = true;
    }
    for (std::size_t i = 0; any && i < have; ++i) {
        const unsigned char* r = all.data() + i * kRecordBytes;
        const auto round = std::uint32_t(get(r + 4, 4));
        if (!valid(r) || (round != newest && round != newest - 1)) continue;
        LoggedRaise raise;
        raise.level = unsigned(get(r + 2, 2));
        raise.player = UserId(get(r + 8, 8));
        raise.score = std::uint32_t(get(r + 16, 4));
        raise.achievedMicros = std::int64_t(get(r + 24, 8));
        if (raise.player <= 0) continue; // the mark of a clean stop
        // Several records may hold the same player and level; the highest score is kept with its
        // own time.
        LoggedRaise& kept = best[{raise.player, raise.level}];
        if (raise.score > kept.score) kept = raise;
    }
    for (auto& [key, raise] : best)
        log->found_.push_back(raise);
    log->round_ = newest + 1;
    log->capacity_ &= ~std::size_t(1); // two equal halves

    // Written once in full, so that later writes change no block map and a sync carries
    // nothing but the records.
    if (have < log->capacity_) {
        std::vector<unsigned char> zeros(std::size_t(1) << 16, 0);
        for (std::size_t at = have * kRecordBytes; at < log->capacity_ * kRecordBytes;) {
            const std::size_t n = std::min(zeros.size(), log->capacity_ * kRecordBytes - at);
            if (!writeAll(fd, zeros.data(), n, off_t(at))) failed("cannot write", path);
            at += n;
        }
        if (::fsync(fd) != 0) failed("cannot sync", path);
        const std::string dir =
            path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return log;
}

RaiseLog::RaiseLog(int fd, std::string path, std::size_t capacity)
    : fd_(fd), path_(std::move(path)), capacity_(capacity) {}

RaiseLog::~RaiseLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t RaiseLog::halfStart(std::uint32_t round) const {
    // Even rounds start at byte 0, odd ones in the middle: with 262144 records, at 131072 * 32 =
    // 4194304.
    return (round % 2) * (capacity_ / 2) * kRecordBytes;
}

bool RaiseLog::append(const std::vector<LoggedRaise>& raises) {
    if (raises.empty()) return true;
    if (raises.size() > capacity_ / 2 - used_) return false;
    buffer_.resize(raises.size() * kRecordBytes);
    for (std::size_t i = 0; i < raises.size(); ++i)
        encode(buffer_.data() + i * kRecordBytes, round_, raises[i]);
    // used_ moves only after a full write, so records of a failed append are written over by the
    // next one.
    if (!writeAll(fd_, buffer_.data(), buffer_.size(), off_t(halfStart(round_) + used_ * kRecordBytes)))
        failed("cannot write", path_);
    used_ += raises.size();
    return true;
}

void RaiseLog::sync() {
    if (::fdatasync(fd_) != 0) failed("cannot sync", path_);
}

// Changes memory only. Old records left in this half are ignored at open once a record of the new
// round exists: with 8 the newest, those of round 6 are too old.
void RaiseLog::startRound() {
    ++round_;
    used_ = 0;
}

void RaiseLog::close() {
    // Two rounds on, so that the next start finds only this mark in the newest two.
    round_ += 2;
    used_ = 0;
    unsigned char mark[kRecordBytes];
    // Player 0 makes open() skip the mark as a raise, while its round still counts as newest.
    // Stopping in round 8 writes 10, so only 10 and 9 are looked at.
    encode(mark, round_, LoggedRaise{});
    if (!writeAll(fd_, mark, kRecordBytes, off_t(halfStart(round_)))) failed("cannot write", path_);
    sync();
    used_ = 1;
}

} // namespace flipnook::service
