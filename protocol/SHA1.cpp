/*
 * Computes SHA-1 over data that may arrive in pieces of any size. add() hashes full 64-byte blocks
 * at once and keeps the rest in pendingBlock; getHash() pads that rest, reads the digest and puts
 * the running state back. Between calls pendingCount stays below 64, and processedBytes counts
 * only the bytes already hashed. The function-call operators start afresh and do it all in one
 * step.
 */
#include "protocol/SHA1.h"

#include <cstring>

namespace {

// `bits` must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline std::uint32_t rotl(std::uint32_t v, int bits) {
    return (v << bits) | (v >> (32 - bits));
}

// Built from single bytes, so it gives the same word on any machine and needs no alignment. The
// bytes 12 34 56 78 (hex) become 0x12345678.
inline std::uint32_t readBigEndian(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

} // namespace

SHA1::SHA1() {
    reset();
}

void SHA1::reset() {
    processedBytes = 0;
    pendingCount = 0;
    std::memset(pendingBlock, 0, sizeof pendingBlock);
    // The starting values set by the SHA-1 standard; any change gives other digests.
    digestWords[0] = 0x67452301u;
    digestWords[1] = 0xEFCDAB89u;
    digestWords[2] = 0x98BADCFEu;
    digestWords[3] = 0x10325476u;
    digestWords[4] = 0xC3D2E1F0u;
}

// With 10 bytes pending, adding 150 takes 54 to fill the block, hashes one more block straight
// from the input and leaves 32 pending.
void SHA1::add(const void* data, unsigned int numBytes) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    if (numBytes == 0) return;
    if (pendingCount > 0) {
        unsigned int take = 64 - pendingCount;
        if (take > numBytes) take = numBytes;
        std::memcpy(pendingBlock + pendingCount, in, take);
        pendingCount += take;
        in += take;
        numBytes -= take;
        // The block is still not full and the input is used up; what was gathered waits for the
        // next call.
        if (pendingCount < 64) return;
        processBlock(pendingBlock);
        processedBytes += 64;
        pendingCount = 0;
    }
    while (numBytes >= 64) {
        processBlock(in);
        processedBytes += 64;
        in += 64;
        numBytes -= 64;
    }
    // Nothing is pending at this point, so the rest goes to the start of the block.
    if (numBytes > 0) {
        std::memcpy(pendingBlock, in, numBytes);
        pendingCount = numBytes;
    }
}

void SHA1::processBlock(const void* block) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // The message schedule as a rolling window of sixteen words; the rounds are
    // unrolled with the five working variables renamed instead of moved.
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = readBigEndian(bytes + 4 * i);

    std::uint32_t a = digestWords[0], b = digestWords[1], c = digestWords[2], d = digestWords[3],
                  e = digestWords[4];
// Computes schedule word i from words i-3, i-8, i-14 and i-16; modulo 16 these are i+13, i+8, i+2
// and i itself. W(16) mixes w[13], w[8], w[2] and w[0] and overwrites w[0]. Since it overwrites,
// each index must be used exactly once and in rising order.
#define W(i) (w[(i)&15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Takes the bit of c where b has a 1 and the bit of d where it has a 0.
#define F1(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define F2(b, c, d) ((b) ^ (c) ^ (d))
// The majority of the three bits.
#define F3(b, c, d) (((b) & (c)) | (((b) | (c)) & (d)))
// The same function as F2 under its own name, because R forms the constant's name from the
// function's name.
#define F4(b, c, d) ((b) ^ (c) ^ (d))
#define K_F1 0x5A827999u
#define K_F2 0x6ED9EBA1u
#define K_F3 0x8F1BBCDCu
#define K_F4 0xCA62C1D6u
// One round. The new value is gathered in e, which the next call passes in first place; so the
// letters shift by one place per call instead of the values being copied.
#define R(a, b, c, d, e, f, wi)                                                                              \
    do {                                                                                                     \
        (e) += rotl((a), 5) + f((b), (c), (d)) + K_##f + (wi);                                               \
        (b) = rotl((b), 30);                                                                                 \
    } while (0)
    R(a, b, c, d, e, F1, w[0]);
    R(e, a, b, c, d, F1, w[1]);
    R(d, e, a, b, c, F1, w[2]);
    R(c, d, e, a, b, F1, w[3]);
    R(b, c, d, e, a, F1, w[4]);
    R(a, b, c, d, e, F1, w[5]);
    R(e, a, b, c, d, F1, w[6]);
    R(d, e, a, b, c, F1, w[7]);
    R(c, d, e, a, b, F1, w[8]);
    R(b, c, d, e, a, F1, w[9]);
    R(a, b, c, d, e, F1, w[10]);
    R(e, a, b, c, d, F1, w[11]);
    R(d, e, a, b, c, F1, w[12]);
    R(c, d, e, a, b, F1, w[13]);
    R(b, c, d, e, a, F1, w[14]);
    R(a, b, c, d, e, F1, w[15]);
    // From here the sixteen message words are used up and each round makes its own word.
    R(e, a, b, c, d, F1, W(16));
    R(d, e, a, b, c, F1, W(17));
    R(c, d, e, a, b, F1, W(18));
    R(b, c, d, e, a, F1, W(19));
    R(a, b, c, d, e, F2, W(20));
    R(e, a, b, c, d, F2, W(21));
    R(d, e, a, b, c, F2, W(22));
    R(c, d, e, a, b, F2, W(23));
    R(b, c, d, e, a, F2, W(24));
    R(a, b, c, d, e, F2, W(25));
    R(e, a, b, c, d, F2, W(26));
    R(d, e, a, b, c, F2, W(27));
    R(c, d, e, a, b, F2, W(28));
    R(b, c, d, e, a, F2, W(29));
    R(a, b, c, d, e, F2, W(30));
    R(e, a, b, c, d, F2, W(31));
    R(d, e, a, b, c, F2, W(32));
    R(c, d, e, a, b, F2, W(33));
    R(b, c, d, e, a, F2, W(34));
    R(a, b, c, d, e, F2, W(35));
    R(e, a, b, c, d, F2, W(36));
    R(d, e, a, b, c, F2, W(37));
    R(c, d, e, a, b, F2, W(38));
    R(b, c, d, e, a, F2, W(39));
    R(a, b, c, d, e, F3, W(40));
    R(e, a, b, c, d, F3, W(41));
    R(d, e, a, b, c, F3, W(42));
    R(c, d, e, a, b, F3, W(43));
    R(b, c, d, e, a, F3, W(44));
    R(a, b, c, d, e, F3, W(45));
    R(e, a, b, c, d, F3, W(46));
    R(d, e, a, b, c, F3, W(47));
    R(c, d, e, a, b, F3, W(48));
    R(b, c, d, e, a, F3, W(49));
    R(a, b, c, d, e, F3, W(50));
    R(e, a, b, c, d, F3, W(51));
    R(d, e, a, b, c, F3, W(52));
    R(c, d, e, a, b, F3, W(53));
    R(b, c, d, e, a, F3, W(54));
    R(a, b, c, d, e, F3, W(55));
    R(e, a, b, c, d, F3, W(56));
    R(d, e, a, b, c, F3, W(57));
    R(c, d, e, a, b, F3, W(58));
    R(b, c, d, e, a, F3, W(59));
    R(a, b, c, d, e, F4, W(60));
    R(e, a, b, c, d, F4, W(61));
    R(d, e, a, b, c, F4, W(62));
    R(c, d, e, a, b, F4, W(63));
    R(b, c, d, e, a, F4, W(64));
    R(a, b, c, d, e, F4, W(65));
    R(e, a, b, c, d, F4, W(66));
    R(d, e, a, b, c, F4, W(67));
    R(c, d, e, a, b, F4, W(68));
    R(b, c, d, e, a, F4, W(69));
    R(a, b, c, d, e, F4, W(70));
    R(e, a, b, c, d, F4, W(71));
    R(d, e, a, b, c, F4, W(72));
    R(c, d, e, a, b, F4, W(73));
    R(b, c, d, e, a, F4, W(74));
    R(a, b, c, d, e, F4, W(75));
    R(e, a, b, c, d, F4, W(76));
    R(d, e, a, b, c, F4, W(77));
    R(c, d, e, a, b, F4, W(78));
    R(b, c, d, e, a, F4, W(79));
#undef R
#undef K_F1
#undef K_F2
#undef K_F3
#undef K_F4
#undef F1
#undef F2
#undef F3
#undef F4
#undef W

    // Eighty rounds are sixteen full turns of the five letters, so each variable is back in its
    // own place and can be added to its word.
    digestWords[0] += a;
    digestWords[1] += b;
    digestWords[2] += c;
    digestWords[3] += d;
    digestWords[4] += e;
}

// Leaves pendingCount alone but changes digestWords, which getHash() therefore saves first.
void SHA1::processBuffer() {
    // Padded length in bits: the pending bits, one '1' bit, zeros up to 448 mod 512.
    std::uint32_t paddedBits = pendingCount * 8 + 1;
    std::uint32_t low = paddedBits % 512;
    // The length needs the last 8 bytes of a block. With 3 bytes pending, 25 bits grow to 448, or
    // 56 bytes, and one block is enough. With 60 pending, 481 bits are already past 448 and grow
    // to 960, or 120 bytes, which takes a second block. The most that fits in one block is 55
    // pending bytes.
    paddedBits += (low <= 448) ? 448 - low : 512 + 448 - low;
    const std::uint32_t paddedBytes = paddedBits / 8; // 56 or 120

    std::uint8_t second[64] = {};
    auto put = [&](std::uint32_t index, std::uint8_t value) {
        if (index < 64)
            pendingBlock[index] = value;
        else
            second[index - 64] = value;
    };
    // The single '1' bit with seven zeros behind it, as the message ends on a whole byte.
    put(pendingCount, 0x80);
    for (std::uint32_t i = pendingCount + 1; i < paddedBytes; ++i)
        put(i, 0);
    // Counts the message without its padding.
    const std::uint64_t lengthBits = (processedBytes + pendingCount) * 8;
    // Highest byte first: a 3-byte message has 24 bits, so only the last of the eight bytes is
    // set, to 0x18.
    for (int i = 0; i < 8; ++i)
        put(paddedBytes + i, std::uint8_t(lengthBits >> (56 - 8 * i)));

    processBlock(pendingBlock);
    if (paddedBytes > 64) processBlock(second);
}

std::string SHA1::getHash() {
    // Without this copy the padding would stay mixed into the state, and an add() after getHash()
    // would continue from the wrong digest.
    std::uint32_t saved[5];
    std::memcpy(saved, digestWords, sizeof saved);
    // The padding overwrites the pending block past the pending bytes only, so the
    // message stays intact for further adds.
    processBuffer();

    static const char hex[] = "0123456789abcdef";
    // Each word gives exactly eight digits from its top four bits down, so leading zeros are kept.
    std::string out(40, '0');
    for (int i = 0; i < 5; ++i)
        for (int n = 0; n < 8; ++n)
            out[std::size_t(i * 8 + n)] = hex[(digestWords[i] >> (28 - 4 * n)) & 0xF];

    std::memcpy(digestWords, saved, sizeof saved);
    return out;
}

// Drops whatever was added before. Afterwards the object holds this message, and a further add()
// continues it.
std::string SHA1::operator()(const void* data, unsigned int numBytes) {
    reset();
    add(data, numBytes);
    return getHash();
}

std::string SHA1::operator()(const std::string& message) {
    return (*this)(message.data(), static_cast<unsigned int>(message.size()));
}
