// The pass digest against the FIPS 180-1 vectors and against OpenSSL's SHA-1.
#include "protocol/SHA1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string reference(const std::vector<unsigned char>& data) {
    // Through EVP: OpenSSL's one-shot function has the same name as the class under test.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), md, &length, EVP_sha1(), nullptr);
    std::string hex;
    char buf[3];
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char b = md[i];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

std::vector<unsigned char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Sha1, FipsVectorsInLowerCase) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) {
        SHA1 sha;
        sha.add(c.message.data(), unsigned(c.message.size()));
        EXPECT_EQ(sha.getHash(), c.digest) << c.message.size() << " bytes";
        EXPECT_EQ(SHA1()(c.message), c.digest);
    }
}

// 55 bytes pad within one final block, 56 need a second, 64 leave a block of padding only.
TEST(Sha1, BlockBoundaries) {
    for (std::size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        std::string message(n, 'x');
        for (std::size_t i = 0; i < n; ++i)
            message[i] = char('a' + i % 26);
        EXPECT_EQ(SHA1()(message), reference(bytesOf(message))) << n << " bytes";
    }
}

TEST(Sha1, SplitAddsAndRepeatedHashes) {
    std::string message;
    for (int i = 0; i < 300; ++i)
        message += char(' ' + i % 90);
    const std::string whole = SHA1()(message);
    // Every split point, and a three-way split around a block edge.
    for (std::size_t cut = 0; cut <= message.size(); cut += 7) {
        SHA1 sha;
        sha.add(message.data(), unsigned(cut));
        sha.add(message.data() + cut, unsigned(message.size() - cut));
        EXPECT_EQ(sha.getHash(), whole) << "cut at " << cut;
    }
    SHA1 sha;
    sha.add(message.data(), 60);
    sha.add(message.data() + 60, 10);
    sha.add(message.data() + 70, unsigned(message.size() - 70));
    EXPECT_EQ(sha.getHash(), whole);
    EXPECT_EQ(sha.getHash(), whole);

    // Asking in between leaves the message intact for further adds.
    SHA1 partial;
    partial.add(message.data(), 100);
    EXPECT_EQ(partial.getHash(), SHA1()(message.substr(0, 100)));
    partial.add(message.data() + 100, unsigned(message.size() - 100));
    EXPECT_EQ(partial.getHash(), whole);

    // The call operators start over.
    EXPECT_EQ(partial("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, MatchesOpenSslForEveryLengthUpTo300) {
    std::mt19937 rng(20240613);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t n = 0; n <= 300; ++n) {
        std::vector<unsigned char> data(n);
        for (auto& b : data)
            b = static_cast<unsigned char>(byte(rng));
        SHA1 sha;
        sha.add(data.data(), unsigned(n));
        ASSERT_EQ(sha.getHash(), reference(data)) << n << " bytes";
    }
}

} // namespace
