// "My pictures": pictures made into card pictures, the set kept in the writable folder and
// read again, bad files and failed saves that change nothing, and the photo cards dealt.
#include "PlayFixture.h"

#include "engine/render/ImageCodec.h"
#include "engine/render/Texture.h"
#include "engine/scene/SpriteFrame.h"
#include "game/core/Random.h"
#include "game/play/BoardSupport.h"
#include "game/play/PhotoSet.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>

using namespace engine;
using photos::Refusal;
using playtest::PlayFixture;

namespace {

struct Rgb8 {
    std::uint8_t r, g, b;
};

// A w × h picture: `inner` in the largest centred square, black around it.
DecodedImage framedSquare(int w, int h, Rgb8 inner) {
    // The square's side is the shorter edge and its offset rounds down: 300 × 200 gives side 200,
    // x0 = 50 and y0 = 0, so columns 50 to 249 are coloured. 40 × 25 gives x0 = 7, with 7 black
    // columns on the left and 8 on the right. Any black seen after cropping therefore means the
    // crop was taken in the wrong place.
    DecodedImage image;
    image.width = w;
    image.height = h;
    image.rgba.resize(std::size_t(w) * h * 4);
    const int side = std::min(w, h), x0 = (w - side) / 2, y0 = (h - side) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
            std::uint8_t* p = &image.rgba[(std::size_t(y) * w + x) * 4];
            p[0] = in ? inner.r : 0;
            p[1] = in ? inner.g : 0;
            p[2] = in ? inner.b : 0;
            p[3] = 255;
        }
    return image;
}

// EXPECT is used because ASSERT needs a function returning void; an encoding failure is recorded
// and the caller goes on with whatever bytes were produced.
std::vector<std::uint8_t> pngOf(const DecodedImage& image) {
    std::vector<std::uint8_t> out;
    std::string error;
    EXPECT_TRUE(encodePng(image.width, image.height, image.rgba.data(), out, error)) << error;
    return out;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement, and
// the caller can hand the path to the store at once. An existing file is overwritten.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// A file that cannot be opened gives an empty vector rather than an error, so a picture that has
// vanished shows up in comparisons as empty bytes.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bit-by-bit form of the CRC-32 that PNG uses. The term 0u - (crc & 1u) is all ones when the
// low bit is set and zero otherwise, so the polynomial is mixed in without a branch.
std::uint32_t crc32Of(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its lengths, sizes and checksums with the high byte first: 30000 (0x7530) goes out as
// 00 00 75 30.
void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(std::uint8_t(v >> s));
}

// A PNG whose header declares w × h pixels, with a token of data after it.
std::vector<std::uint8_t> pngDeclaring(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A chunk is its data length, a four-letter kind, the data and a checksum. The checksum covers
    // kind and data but not the length, which is why these two are gathered in body first. With
    // correct checksums the declared size is what sets these files apart, not a broken chunk.
    auto chunk = [&](const char* kind, const std::vector<std::uint8_t>& data) {
        appendBe32(out, std::uint32_t(data.size()));
        std::vector<std::uint8_t> body(kind, kind + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        appendBe32(out, crc32Of(body));
    };
    std::vector<std::uint8_t> ihdr;
    appendBe32(ihdr, w);
    appendBe32(ihdr, h);
    // Bit depth 8 and colour type 6 (RGBA), then the default compression, filter and no
    // interlacing: apart from its size, the header is an ordinary one.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return out;
}

// Sorted because readdir promises no order and the results are compared as whole lists. A folder
// that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The pointer leads into the image's own buffer, at red, green, blue, alpha, and holds only while
// that buffer is not resized. Coordinates are not checked, so they must lie inside the picture.
const std::uint8_t* pixel(const DecodedImage& image, int x, int y) {
    return &image.rgba[(std::size_t(y) * image.width + x) * 4];
}

// Runs a program (spawned, nothing run between fork and exec) quietly; its exit status, or -1.
int run(std::vector<std::string> args) {
    // argv holds pointers into the strings of args, which was passed by value and so outlives the
    // spawn. The null at the end marks where the list stops.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 2 is redirected, so the program's error messages vanish while its standard
    // output is left as it is.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns an error number instead of setting
    // errno. A program that cannot be started gives a non-zero result from this function either
    // way, which is what the mount test relies on to skip itself.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal has no exit status and also counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The red and blue values of these five differ far more than the tolerance of 2 used when they are
// checked, so a picture's middle pixel tells which file it came from. That is how the order of a
// kept set is tested.
constexpr Rgb8 kColours[] = {{220, 30, 40}, {30, 90, 230}, {20, 170, 60}, {250, 200, 0}, {150, 40, 200}};

class PhotoSetTest : public PlayFixture {
protected:
    // The base SetUp runs first, since writableDir is used right after it. The chosen pictures lie
    // in a folder inside writableDir whose name does not begin with "photos-", so photoFolders
    // does not count it as a set.
    void SetUp() override {
        PlayFixture::SetUp();
        chosen = writableDir + "chosen/";
        ::mkdir(chosen.c_str(), 0755);
        store = std::make_unique<photos::PhotoStore>(writableDir);
    }

    // A good picture file, landscape or portrait in turn, of kColours[i % 5].
    std::string goodFile(int i) {
        // Even numbers give 160 × 100 and odd ones 90 × 140; goodFile(7) is a portrait in
        // kColours[2]. The name depends on i alone, so asking for the same number again rewrites
        // the same file.
        const std::string path = chosen + "good" + std::to_string(i) + ".png";
        writeFile(path, pngOf(framedSquare(i % 2 ? 90 : 160, i % 2 ? 140 : 100, kColours[i % 5])));
        return path;
    }
    std::string badFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        writeFile(chosen + name, bytes);
        return chosen + name;
    }
    std::string damagedFile() {
        // Cutting the file in half leaves the PNG signature in place, so it is recognised as a PNG
        // and refused as Damaged, not as Unsupported. Every call writes the same path.
        std::vector<std::uint8_t> png = pngOf(framedSquare(120, 120, kColours[0]));
        png.resize(png.size() / 2);
        return badFile("damaged.png", png);
    }
    std::vector<std::string> photoFolders() const {
        std::vector<std::string> out;
        // rfind with start position 0 can match only at the very beginning, which makes it a
        // prefix test.
        for (const std::string& e : entries(writableDir))
            if (e.rfind("photos-", 0) == 0) out.push_back(e);
        return out;
    }
    // Every file of the set in force, with its bytes.
    std::vector<std::vector<std::uint8_t>> setBytes() const {
        // Pictures come in the store's order with the index last, so comparing two results notices
        // changed bytes, a changed order and a changed count alike.
        std::vector<std::vector<std::uint8_t>> out;
        for (const std::string& p : store->picturePaths())
            out.push_back(readFile(p));
        out.push_back(readFile(store->indexPath()));
        return out;
    }

    std::string chosen;
    std::unique_ptr<photos::PhotoStore> store;
};

// --- the card picture ------------------------------------------------------------------

// Landscape, portrait, square, smaller and much larger than a card picture: the centre
// square fills the whole picture (no black margin), the corners are rounded off.
TEST(PhotoPicture, CentreSquareScaledToTheCardPicture) {
    struct Case {
        int w, h;
    };
    for (Case c :
         {Case{300, 200}, Case{120, 260}, Case{196, 196}, Case{40, 25}, Case{2000, 1500}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        DecodedImage in = framedSquare(c.w, c.h, {200, 40, 90});
        DecodedImage out;
        ASSERT_EQ(Refusal::None, photos::makeCardPicture(pngOf(in), out));
        ASSERT_EQ(photos::kPictureSize, out.width);
        ASSERT_EQ(photos::kPictureSize, out.height);
        // Rows begin 20 pixels in from the top and stop 20 before the bottom, clear of the rounded
        // corners, so that columns can be checked right from the left edge. A crop that took in
        // some of the black frame would darken those edge pixels.
        for (int y = 20; y < out.height - 20; y += 7)
            for (int x = 0; x < out.width; x += 5) {
                const std::uint8_t* p = pixel(out, x, y);
                ASSERT_NEAR(200, p[0], 2) << x << "," << y;
                ASSERT_NEAR(40, p[1], 2) << x << "," << y;
                ASSERT_EQ(255, p[3]) << x << "," << y;
            }
        // Alpha 0 in the four outermost pixels is what shows the rounding; the colour under them
        // is not checked.
        const int last = photos::kPictureSize - 1;
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
            EXPECT_EQ(0, pixel(out, x, y)[3]) << "corner " << x << "," << y;
    }
}

// Shrinking averages: a fine black and white checkerboard becomes an even grey, not
// stripes of whichever pixels a nearest pick would take; growing keeps a gradient's order.
TEST(PhotoPicture, ResamplingAveragesAndKeepsOrder) {
    DecodedImage checker;
    // 784 is 4 × 196, so one card pixel covers a 4 × 4 block holding 8 white and 8 black pixels.
    // Their mean is 127.5, inside the tolerance of 3 around 128, while picking a single pixel
    // would give 0 or 255.
    checker.width = checker.height = 784; // four source pixels for each card pixel
    checker.rgba.resize(std::size_t(784) * 784 * 4);
    for (int y = 0; y < 784; ++y)
        for (int x = 0; x < 784; ++x) {
            std::uint8_t* p = &checker.rgba[(std::size_t(y) * 784 + x) * 4];
            p[0] = p[1] = p[2] = ((x + y) % 2) ? 255 : 0;
            p[3] = 255;
        }
    DecodedImage grey = photos::cropAndScale(checker, 196);
    for (int y = 0; y < 196; y += 13)
        for (int x = 0; x < 196; x += 11)
            ASSERT_NEAR(128, pixel(grey, x, y)[0], 3) << x << "," << y;

    DecodedImage ramp;
    ramp.width = 20;
    ramp.height = 10;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ramp.rgba.insert(ramp.rgba.end(), {std::uint8_t(x * 12), 0, 0, 255});
    // The square starts at column (20 - 10) / 2 = 5 and ends at column 14, so red runs from 60 to
    // 168 across the result. The tolerance of 6 at both ends is half a step of the ramp. Checking
    // that no pixel is darker than its left neighbour catches overshoot or swapped samples in
    // between.
    DecodedImage grown = photos::cropAndScale(ramp, 196); // the middle 10 × 10 of the ramp
    for (int x = 1; x < 196; ++x)
        ASSERT_LE(pixel(grown, x - 1, 98)[0], pixel(grown, x, 98)[0]) << x;
    EXPECT_NEAR(5 * 12, pixel(grown, 0, 98)[0], 6);
    EXPECT_NEAR(14 * 12, pixel(grown, 195, 98)[0], 6);
}

// Bad input is refused with its reason, before any decoder allocates what a header asks.
TEST(PhotoPicture, BadInputTable) {
    std::vector<std::uint8_t> truncated = pngOf(framedSquare(120, 120, {1, 2, 3}));
    truncated.resize(truncated.size() / 2);
    std::vector<std::uint8_t> corrupt = pngOf(framedSquare(64, 64, {1, 2, 3}));
    // The signature and header take the first 33 bytes and the end chunk the last 12. Both stay
    // intact, so the file still looks like a PNG with a sensible size and only what lies between
    // them is wrong.
    for (std::size_t i = 40; i < corrupt.size() - 12; ++i)
        corrupt[i] ^= 0x5a;
    // The zero bytes in the middle of this array mean its length has to come from sizeof, less one
    // for the terminator; strlen would stop at the first zero.
    const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00";
    const char text[] = "these are not pixels";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Refusal why;
    };
    // The rows separate three kinds of refusal. A recognised format that cannot be read is
    // Damaged, a size beyond the limit is TooLarge and an unknown format is Unsupported. 30000 ×
    // 30000 at four bytes a pixel would need 3.6 GB, while a width of 0 counts as Damaged and not
    // as a size problem.
    const Case cases[] = {
        {"empty", {}, Refusal::Damaged},
        {"PNG cut in half", truncated, Refusal::Damaged},
        {"PNG with damaged data", corrupt, Refusal::Damaged},
        {"PNG header only", std::vector<std::uint8_t>(truncated.begin(), truncated.begin() + 12),
         Refusal::Damaged},
        {"JPEG start, nothing else", {0xff, 0xd8, 0xff, 0xe0, 0, 0x10}, Refusal::Damaged},
        {"30000 x 30000 declared", pngDeclaring(30000, 30000), Refusal::TooLarge},
        {"4097 x 4096 declared", pngDeclaring(4097, 4096), Refusal::TooLarge},
        {"0 x 100 declared", pngDeclaring(0, 100), Refusal::Damaged},
        {"GIF", std::vector<std::uint8_t>(gif, gif + sizeof gif - 1), Refusal::Unsupported},
        {"text", std::vector<std::uint8_t>(text, text + sizeof text - 1), Refusal::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedImage out;
        EXPECT_EQ(c.why, photos::makeCardPicture(c.bytes, out));
        // A refusal must leave no pixels behind, so a caller cannot pick up a half-decoded
        // picture.
        EXPECT_TRUE(out.rgba.empty());
    }
}

// A 32 × 16 JPEG, red above blue as stored, whose Exif data says to turn it a quarter
// clockwise: upright, blue is on the left and red on the right.
const std::vector<std::uint8_t> kTurnedJpeg = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x00, 0xff, 0xe1, 0x00, 0x22, 0x45, 0x78, 0x69, 0x66, 0x00, 0x00, 0x4d, 0x4d, 0x00, 0x2a,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03,
    0x03, 0x03, 0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07, 0x07,
    0x06, 0x08, 0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a, 0x0b, 0x0b, 0x0d, 0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11,
    0x0e, 0x0b, 0x0b, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18, 0x16,
    0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05,
    0x09, 0x05, 0x05, 0x09, 0x14, 0x0d, 0x0b, 0x0d, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03,
    0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03,
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03,
    0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04,
    0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91,
    0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a,
    0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2,
    0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9,
    0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6,
    0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xc4, 0x00, 0x1f, 0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07,
    0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06,
    0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1,
    0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17,
    0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4,
    0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3,
    0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff,
    0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0xf0, 0x7a, 0x2b, 0xc5,
    0xe8, 0xaf, 0xd7, 0x7f, 0xe2, 0x00, 0x7f, 0xd4, 0xd3, 0xff, 0x00, 0x28, 0xff, 0x00, 0xf7, 0x53, 0xf7,
    0x5f, 0xf8, 0x8d, 0xff, 0x00, 0xf5, 0x2e, 0xff, 0x00, 0xca, 0xbf, 0xfd, 0xcc, 0xf6, 0x8a, 0x2b, 0xc5,
    0xe8, 0xa3, 0xfe, 0x20, 0x07, 0xfd, 0x4d, 0x3f, 0xf2, 0x8f, 0xff, 0x00, 0x75, 0x0f, 0xf8, 0x8d, 0xff,
    0x00, 0xf5, 0x2e, 0xff, 0x00, 0xca, 0xbf, 0xfd, 0xcc, 0xff, 0xd9,
};

TEST(PhotoPicture, APhonesPictureIsTurnedUpright) {
    // Exif orientation 6 means the stored picture has to be turned a quarter clockwise to be
    // upright, which carries its top row to the right-hand side.
    EXPECT_EQ(6, photos::jpegOrientation(kTurnedJpeg));
    DecodedImage out;
    ASSERT_EQ(Refusal::None, photos::makeCardPicture(kTurnedJpeg, out));
    // The samples sit well to either side of the colour border in the middle, column 98, and the
    // limits are loose because JPEG is lossy and scaling blends the two colours near the border.
    const std::uint8_t* left = pixel(out, 40, 98);
    const std::uint8_t* right = pixel(out, 156, 98);
    EXPECT_GT(left[2], 150) << "blue on the left";
    EXPECT_LT(left[0], 80);
    EXPECT_GT(right[0], 150) << "red on the right";
    EXPECT_LT(right[2], 80);

    // Every orientation of a 2 × 2 square (a b / c d as stored), upright.
    DecodedImage square;
    square.width = square.height = 2;
    for (std::uint8_t v : {'a', 'b', 'c', 'd'})
        square.rgba.insert(square.rgba.end(), {v, 0, 0, 255});
    // Nine entries let the Exif number be used directly as the index; entry 0 is only a
    // placeholder. For 6, a quarter clockwise, the left column "a over c" becomes the top row "c
    // a" and the right column becomes "d b", giving "cadb".
    const char* upright[9] = {"", "abcd", "badc", "dcba", "cdab", "acbd", "cadb", "dbca", "bdac"};
    for (int o = 1; o <= 8; ++o) {
        DecodedImage turned = square;
        photos::orientSquare(turned, o);
        std::string seen;
        // The letters were stored in the red channel, so every fourth byte spells the square out
        // row by row.
        for (int i = 0; i < 4; ++i)
            seen += char(turned.rgba[std::size_t(i) * 4]);
        EXPECT_EQ(upright[o], seen) << "orientation " << o;
    }

    // No Exif, or Exif cut short or naming places past its end: as stored.
    std::vector<std::uint8_t> cut(kTurnedJpeg.begin(), kTurnedJpeg.begin() + 30);
    EXPECT_EQ(1, photos::jpegOrientation(cut));
    std::vector<std::uint8_t> far = kTurnedJpeg;
    for (std::size_t i = 0; i + 6 < far.size(); ++i)
        if (std::memcmp(&far[i], "Exif", 4) == 0) {
            // "Exif" and two zero bytes come before the TIFF header, whose first four bytes are
            // the byte order and the marker 42. The offset of the first directory therefore starts
            // at i + 10. Filled with 0x7f it points about two billion bytes ahead, far past the
            // end of the data.
            far[i + 10] = far[i + 11] = far[i + 12] = far[i + 13] = 0x7f; // the directory's offset
            break;
        }
    EXPECT_EQ(1, photos::jpegOrientation(far));
    EXPECT_EQ(1, photos::jpegOrientation(pngOf(framedSquare(8, 8, {1, 2, 3}))));
}

// --- the set in the writable folder -----------------------------------------------------

TEST_F(PhotoSetTest, ChosenPicturesAreKeptAndReadAgainAfterARestart) {
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(goodFile(i));
    const photos::ChoiceResult result = store->replaceWith(files);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(5, result.kept);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_TRUE(result.saveError.empty());

    // This second store shares nothing with the first but the folder, so what it reports must have
    // come from disk.
    photos::PhotoStore again(writableDir); // a new start of the game
    const std::vector<std::string> paths = again.picturePaths();
    ASSERT_EQ(5u, paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(decodeImage(readFile(paths[i]), image, error)) << error;
        EXPECT_EQ(photos::kPictureSize, image.width);
        const std::uint8_t* middle = pixel(image, 98, 98);
        // Picture i has to show colour i: this checks that the set kept the order of the choice as
        // well as its contents.
        EXPECT_NEAR(kColours[i].r, middle[0], 2) << "in the order chosen";
        EXPECT_NEAR(kColours[i].b, middle[2], 2);
    }

    // A new choice replaces the set as a whole, and the old files go.
    const std::vector<std::string> before = photoFolders();
    // One folder before and one after, under different names: a new set is written into a folder
    // of its own and the old folder is removed, rather than being overwritten in place.
    ASSERT_EQ(1u, before.size());
    EXPECT_TRUE(store->replaceWith({goodFile(7), goodFile(8)}).changed);
    EXPECT_EQ(2, photos::PhotoStore(writableDir).count());
    const std::vector<std::string> after = photoFolders();
    ASSERT_EQ(1u, after.size());
    EXPECT_NE(before, after);
}

TEST_F(PhotoSetTest, UnusableFilesAreSkippedWithTheirReasonAndTheRestKept) {
    const std::string huge = chosen + "huge.jpg"; // too big to be read at all: never read
    {
        std::ofstream f(huge, std::ios::binary);
        f.write("\xff\xd8\xff", 3);
    }
    // The stream above is closed by its block before the size changes. truncate stretches the file
    // to one byte over the limit without writing that much data, and the JPEG start keeps the
    // refusal from being about the format.
    ASSERT_EQ(0, ::truncate(huge.c_str(), off_t(photos::kMaxFileBytes) + 1));
    const std::vector<std::string> files = {
        goodFile(0),
        damagedFile(),
        badFile("drawing.gif", {'G', 'I', 'F', '8', '9', 'a'}),
        goodFile(1),
        chosen + "gone.png",
        chosen, // a folder
        huge,
        badFile("big.png", pngDeclaring(20000, 20000)),
    };
    const photos::ChoiceResult result = store->replaceWith(files);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(2, result.kept);
    std::vector<std::pair<std::string, Refusal>> skipped;
    for (const photos::Skipped& s : result.skipped)
        skipped.emplace_back(s.name, s.why);
    // Skipped files are listed in the order they were chosen. The folder's path ends in a slash,
    // so nothing is left for its name and it appears as an empty string. huge.jpg is refused for
    // its size on disk, big.png for the pixels its header declares although the file itself is
    // tiny.
    const std::vector<std::pair<std::string, Refusal>> expected = {
        {"damaged.png", Refusal::Damaged}, {"drawing.gif", Refusal::Unsupported},
        {"gone.png", Refusal::Unreadable}, {"", Refusal::Unreadable},
        {"huge.jpg", Refusal::TooLarge},   {"big.png", Refusal::TooLarge},
    };
    EXPECT_EQ(expected, skipped);
    EXPECT_EQ(2, store->count());
}

TEST_F(PhotoSetTest, MoreThanEighteenKeepsTheFirstEighteen) {
    std::vector<std::string> files;
    for (int i = 0; i < 21; ++i)
        files.push_back(goodFile(i));
    const photos::ChoiceResult result = store->replaceWith(files);
    // The limit counts usable pictures: 21 good files go over it and the last three are left out.
    EXPECT_TRUE(result.tooMany);
    EXPECT_EQ(photos::kMaxPictures, result.kept);
    EXPECT_EQ(photos::kMaxPictures, store->count());

    // Twenty files of which three cannot be used: every good one fits, none is left out.
    files.resize(20);
    // Files 2, 9 and 15 become the same damaged path, yet each place in the list is tried and
    // reported separately. That leaves 17 good files out of 20, which fit, so tooMany must stay
    // false even though more than eighteen files were chosen.
    for (int i : {2, 9, 15})
        files[std::size_t(i)] = damagedFile();
    photos::Choice choice(files);
    int frames = 0;
    // The same work as replaceWith, split up: takeNext deals with one file per call, so a caller
    // can spread a long choice over frames, and save is called once done() is true.
    while (!choice.done()) {
        choice.takeNext();
        ++frames;
    }
    EXPECT_EQ(20, frames) << "a file a step";
    const photos::ChoiceResult spread = store->save(choice);
    EXPECT_FALSE(spread.tooMany);
    EXPECT_EQ(17, spread.kept);
    EXPECT_EQ(3u, spread.skipped.size());
}

// Nothing usable, a failed save half-way or at the index, a real "file too large" from the
// kernel: the set in force stays byte for byte, and nothing half-written is left.
TEST_F(PhotoSetTest, AFailedChoiceChangesNothing) {
    ASSERT_TRUE(store->replaceWith({goodFile(0), goodFile(1), goodFile(2)}).changed);
    // Both the bytes and the folder name are recorded, because a failed choice that rebuilt the
    // same pictures in another folder would still count as a change.
    const auto kept = setBytes();
    const auto folders = photoFolders();
    const auto unchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(3, store->count());
        EXPECT_EQ(kept, setBytes());
        EXPECT_EQ(folders, photoFolders()) << "no folder of the failed choice is left";
        for (const std::string& f : folders)
            for (const std::string& e : entries(writableDir + f))
                EXPECT_EQ(std::string::npos, e.find(".part")) << e;
        for (const std::string& e : entries(writableDir))
            EXPECT_EQ(std::string::npos, e.find(".part")) << e;
    };

    photos::ChoiceResult none = store->replaceWith({damagedFile(), chosen + "gone.png"});
    EXPECT_FALSE(none.changed);
    EXPECT_EQ(2u, none.skipped.size());
    unchanged("nothing usable");

    // A choice of four pictures makes five writes, with the index last. Failing at 1 leaves
    // nothing written before it, at 3 leaves two finished pictures to clear away, and at 5 leaves
    // a complete set that is not yet in force because no index names it.
    for (int failAt : {1, 3, 5}) { // the first picture, a later one, the index (after four pictures)
        int writes = 0;
        // The writer refers to writes and failAt, which live for one round of the loop. It must be
        // replaced before the store writes again afterwards, as the next round and the call after
        // the loop do.
        store->setWriterForTest(
            [&](const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
                // The failing call removes its own partial file, so what unchanged looks for is
                // whether the store clears away the folder and the pictures that earlier calls
                // finished.
                if (++writes == failAt) {
                    // Half a file, as a full disk leaves it, then the failure.
                    std::ofstream(path + ".part").write(reinterpret_cast<const char*>(bytes.data()), 10);
                    ::unlink((path + ".part").c_str());
                    error = "No space left on device";
                    return false;
                }
                return photos::writeFileAtomically(path, bytes, error);
            });
        const photos::ChoiceResult result =
            store->replaceWith({goodFile(3), goodFile(4), goodFile(5), goodFile(6)});
        EXPECT_FALSE(result.changed);
        EXPECT_EQ("No space left on device", result.saveError);
        unchanged(failAt == 5 ? "the index not written" : "a picture not written");
    }

    // The kernel's own refusal: a file size limit makes write() fail with EFBIG.
    store->setWriterForTest(photos::writeFileAtomically);
    // The source pictures are made before the limit is set, because the limit applies to every
    // file this process writes, including these.
    const std::vector<std::string> fresh = {goodFile(7), goodFile(8)};
    struct rlimit old {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, write() returns the error EFBIG instead.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the old
    // value to be put back without special rights.
    tiny.rlim_cur = 100; // smaller than any card picture's PNG
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &tiny));
    const photos::ChoiceResult result = store->replaceWith(fresh);
    // Limit and signal handler are restored before the checks, so that a failure message or report
    // written to a file is not cut off by the tiny limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result.changed);
    EXPECT_NE(std::string::npos, result.saveError.find(std::strerror(EFBIG))) << result.saveError;
    unchanged("the file size limit");
}

// A real full disk, where the machine lets the test mount a tiny file system of its own:
// the new set runs out of room half-way, the old one stays and no part of the new is left.
TEST_F(PhotoSetTest, AFullDiskChangesNothing) {
    const std::string disk = writableDir + "disk";
    ASSERT_EQ(0, ::mkdir(disk.c_str(), 0755));
    // Mounting usually needs special rights, so the test is skipped where it is refused instead of
    // failing.
    if (run({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (the fault-injecting writes above cover it)";
    // The destructor unmounts even when an ASSERT leaves the test early. It is declared before the
    // store that uses the disk, and since locals are destroyed in reverse order, the store is gone
    // first.
    struct Unmount {
        std::string dir;
        ~Unmount() { run({"umount", dir}); }
    } unmount{disk};

    photos::PhotoStore small(disk);
    ASSERT_TRUE(small.replaceWith({goodFile(0)}).changed);
    const std::vector<std::uint8_t> kept = readFile(small.picturePaths().at(0));
    // Noise does not compress: each card picture is about 150 KB, more than is left.
    std::vector<std::string> noisy;
    // A fixed start value gives the same noise on every run. The unsigned multiplication wraps
    // around by definition, and the lowest byte of the state is left out because in a generator of
    // this kind it repeats soonest.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3; ++i) {
        DecodedImage noise;
        noise.width = noise.height = photos::kPictureSize;
        for (int k = 0; k < photos::kPictureSize * photos::kPictureSize; ++k) {
            seed = seed * 1664525u + 1013904223u;
            noise.rgba.insert(noise.rgba.end(), {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16),
                                                 std::uint8_t(seed >> 8), 255});
        }
        noisy.push_back(chosen + "noise" + std::to_string(i) + ".png");
        // The sources go into chosen, outside the mounted disk, so only the store's own writes use
        // up its room.
        writeFile(noisy.back(), pngOf(noise));
    }
    // At about 150 KB each, three pictures need some 450 KB where the whole disk has 256 KB, so
    // the save is bound to run out of room.
    const photos::ChoiceResult result = small.replaceWith(noisy);
    EXPECT_FALSE(result.changed);
    EXPECT_NE(std::string::npos, result.saveError.find(std::strerror(ENOSPC))) << result.saveError;
    ASSERT_EQ(1, small.count());
    EXPECT_EQ(kept, readFile(small.picturePaths().at(0)));
    std::vector<std::string> left = entries(disk);
    EXPECT_EQ(2u, left.size()) << "the index and the set's one folder, nothing of the new set";
}

TEST_F(PhotoSetTest, AWriteIsWholeOrAbsent) {
    const std::string path = writableDir + "file.bin";
    std::string error;
    ASSERT_TRUE(photos::writeFileAtomically(path, {1, 2, 3}, error)) << error;
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), readFile(path));
    // The writer does not create missing folders: it returns false and puts the reason into error.
    EXPECT_FALSE(photos::writeFileAtomically(writableDir + "no-such-folder/file.bin", {1}, error));
    EXPECT_FALSE(error.empty());
    for (const std::string& e : entries(writableDir))
        EXPECT_EQ(std::string::npos, e.find(".part")) << e;
}

// The index is the player's file: one that is damaged, or that names places outside its
// folders, gives no pictures rather than a read elsewhere.
TEST_F(PhotoSetTest, ADamagedIndexGivesAnEmptySet) {
    ASSERT_TRUE(store->replaceWith({goodFile(0)}).changed);
    // The real folder name goes into the texts below, so that a text using it is wrong in just one
    // other place.
    const std::string folder = photoFolders().at(0);
    // The index is a heading with its version, the folder's name and then one picture name to a
    // line. good0.png really exists in chosen, so the third text must be refused for leading out
    // of the set's folders and not for a missing file. The last text is correct except for version
    // 2.
    for (const std::string& text :
         {std::string("garbage"), std::string(""), std::string("flipnook-photos 1\n../chosen\ngood0.png\n"),
          "flipnook-photos 1\n" + folder + "\n../../etc/passwd\n",
          "flipnook-photos 2\n" + folder + "\n01.png\n"}) {
        SCOPED_TRACE(text);
        writeFile(store->indexPath(), std::vector<std::uint8_t>(text.begin(), text.end()));
        EXPECT_TRUE(store->picturePaths().empty());
    }
    // The counter-check: a correct text for the same folder brings the picture back through the
    // same store. The refusals were thus due to the texts, the pictures were left alone, and the
    // index is read afresh rather than remembered.
    const std::string good = "flipnook-photos 1\n" + folder + "\n01.png\n";
    writeFile(store->indexPath(), std::vector<std::uint8_t>(good.begin(), good.end()));
    EXPECT_EQ(1, store->count());
}

// --- the photo cards on the board ---------------------------------------------------------

TEST(PhotoDeal, ThePhotosComeFirstAndTheRestFromTheOtherPictures) {
    Random::setFixedSeed(7);
    for (int preferred : {1, 3, 8, 17, 18}) {
        for (int pairs : {2, 8, 10, 18}) {
            SCOPED_TRACE(std::to_string(preferred) + " photos, " + std::to_string(pairs) + " pairs");
            // Room for the largest board: 18 pairs are 36 cards. Smaller deals are checked only
            // over their first 2 × pairs entries.
            int dealt[36] = {};
            board::dealPictures(pairs, dealt, preferred);
            std::map<int, int> counts;
            for (int k = 0; k < 2 * pairs; ++k)
                counts[dealt[k]] += 1;
            // As many different pictures as pairs, and each of them exactly twice below, together
            // rule out a picture dealt to four cards.
            EXPECT_EQ(std::size_t(pairs), counts.size());
            int photos = 0;
            for (auto [picture, n] : counts) {
                EXPECT_EQ(2, n);
                EXPECT_TRUE(picture >= 1 && picture <= 18) << picture;
                // Numbers 1 to preferred are the photos. With 3 photos and 8 pairs all 3 must
                // appear, with 5 others from 4 to 18; with 18 photos and 2 pairs just 2 can.
                photos += picture <= preferred;
            }
            EXPECT_EQ(std::min(pairs, preferred), photos) << "every photo the board has room for";
        }
    }
    // Without photos the deal is the one the built-in families always had.
    int before[36] = {}, now[36] = {};
    // The same seed is set again before each deal so that both draw the same random numbers. Equal
    // results then show that leaving out the last argument means the same as 0 photos.
    Random::setFixedSeed(11);
    board::dealPictures(10, before);
    Random::setFixedSeed(11);
    board::dealPictures(10, now, 0);
    EXPECT_TRUE(std::equal(before, before + 20, now));
}

TEST_F(PhotoSetTest, InstalledPhotosBecomeTheFirstCardFramesAndTheFillUpIsSaidOnce) {
    ASSERT_TRUE(store->replaceWith({goodFile(0), goodFile(1), goodFile(2)}).changed);
    // Fetched before the photos are installed, so that the comparison further down shows card4.png
    // is still the very same frame and not a new one under that name.
    SpriteFrame* filler = SpriteFrameCache::instance().getSpriteFrameByName("card4.png");
    ASSERT_NE(nullptr, filler);
    EXPECT_EQ(3, photos::cards::install(*store));
    EXPECT_EQ(3, photos::cards::inPlay());
    for (int n = 1; n <= 3; ++n) {
        SpriteFrame* frame =
            SpriteFrameCache::instance().getSpriteFrameByName("card" + std::to_string(n) + ".png");
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(photos::kPictureSize, frame->getTexture()->getPixelsWide());
        // The path has to lead into a photo folder of the writable directory, which shows that the
        // texture was loaded from the kept set and not from a built-in picture of the same name.
        EXPECT_NE(std::string::npos,
                  frame->getTexture()->path().find(photos::PhotoStore(writableDir).folderPath("photos-")));
    }
    EXPECT_EQ(filler, SpriteFrameCache::instance().getSpriteFrameByName("card4.png"))
        << "the rest: another family";

    // Two pairs need 2 pictures and 3 photos are in play, so nothing is filled up. Eight pairs
    // need 5 more. The first call returns false and does not use up the notice, which is still
    // there for the next.
    EXPECT_FALSE(photos::cards::takeFillUpNotice(2)) << "enough photos for an easy board";
    EXPECT_TRUE(photos::cards::takeFillUpNotice(8));
    EXPECT_FALSE(photos::cards::takeFillUpNotice(8)) << "said once";

    // The installed photos live in shared state, the frame cache among it, and would otherwise be
    // seen by later tests. Removing them takes card1.png out of the cache; it does not put a
    // built-in picture back under that name.
    photos::cards::remove();
    EXPECT_EQ(0, photos::cards::inPlay());
    EXPECT_EQ(nullptr, SpriteFrameCache::instance().getSpriteFrameByName("card1.png"));
    EXPECT_FALSE(photos::cards::takeFillUpNotice(8)) << "a built-in family is never filled up";
}

TEST_F(PhotoSetTest, AnEmptyOrUnreadableSetInstallsNoPhoto) {
    EXPECT_EQ(0, photos::cards::install(*store));
    ASSERT_TRUE(store->replaceWith({goodFile(0), goodFile(1)}).changed);
    const std::vector<std::string> paths = store->picturePaths();
    // The index still lists both pictures, so the damage comes to light only when they are loaded.
    // The one bad picture is passed over and the other still installed, giving a count of 1.
    writeFile(paths[0], {1, 2, 3}); // damaged after it was kept
    EXPECT_EQ(1, photos::cards::install(*store));
    photos::cards::remove();
}

} // namespace
