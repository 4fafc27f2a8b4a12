#pragma once
// The SHA-1 message digest (FIPS 180-1) as 40 lower-case hexadecimal characters; the
// pass digest of every ranking-service request.
#include <cstdint>
#include <string>

class SHA1 {
public:
    SHA1();
    void reset();
    // Appends bytes to the message; may be called any number of times.
    void add(const void* data, unsigned int numBytes);
    // The digest of everything added so far. Leaves the object as it was, so more data
    // can be added and the digest asked again.
    std::string getHash();

    // One-shot forms: reset, add, getHash.
    std::string operator()(const void* data, unsigned int numBytes);
    std::string operator()(const std::string& message);

private:
    void processBlock(const void* block);
    void processBuffer();

    std::uint64_t processedBytes;
    std::uint32_t pendingCount;
    std::uint8_t pendingBlock[64];
    std::uint32_t digestWords[5];
};
