/*
 * Turns chosen picture files into a set of square card pictures on disk and puts that set in play
 * as sprite frames. Choice takes the paths one at a time; each file is read, decoded, cropped,
 * scaled, turned upright and given round corners, or is refused with a reason. PhotoStore::save
 * writes the accepted pictures to a fresh folder and only then replaces the index, which names the
 * folder in force. Readers start from the index, so a half-written folder is not picked up.
 * cards::install loads the listed pictures under numbered frame names and keeps those names so
 * that remove can take them out again.
 */
#include "game/play/PhotoSet.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/render/ImageHeader.h"
#include "engine/render/Texture.h"
#include "engine/scene/SpriteFrame.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace photos {

namespace {

constexpr const char* kTag = "photos";
constexpr const char* kIndexName = "photos.index";
// An index whose first line differs from this in any way is read as no set at all, so changing it
// drops the sets already saved.
constexpr const char* kIndexHeader = "flipnook-photos 1";
constexpr const char* kFolderPrefix = "photos-";
// The set's files are "01" to "18" with this extension, in their folder.
constexpr const char* kPictureExtension = ".png";
// The rounding of a picture's corners, in pixels of the card picture.
constexpr float kCornerRadius = 18.0f;

bool isPngSignature(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t sig[4] = {0x89, 'P', 'N', 'G'};
    return b.size() >= 4 && std::memcmp(b.data(), sig, 4) == 0;
}

bool isJpegSignature(const std::vector<std::uint8_t>& b) {
    return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names in the index come from our own writes; anything else in it is never followed.
bool isFolderName(const std::string& name) {
    if (name.rfind(kFolderPrefix, 0) != 0 || name.size() == std::strlen(kFolderPrefix)) return false;
    // Digits and lower-case letters are exactly what base36 produces. With no slash or dot
    // accepted, a name cannot point outside the store's folder, which matters because save also
    // deletes folders by these names.
    return std::all_of(name.begin() + long(std::strlen(kFolderPrefix)), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Two digits and the extension, six characters in all: "07.png" passes, "7.png" and "007.png" do
// not.
bool isPictureName(const std::string& name) {
    return name.size() == 6 && name[0] >= '0' && name[0] <= '9' && name[1] >= '0' && name[1] <= '9' &&
           name.compare(2, 4, kPictureExtension) == 0;
}

// Best effort, with errors ignored. It does not descend: a subfolder survives the unlink, and then
// the rmdir fails and the folder stays.
void removeFolder(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            ::unlink((path + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

// Reads a chosen file, refusing what is too big to be a picture before reading it.
Refusal readChosen(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // Anything but a regular file is turned away before it is opened, so a folder or a pipe is
    // never read.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Refusal::Unreadable;
    if (std::uint64_t(st.st_size) > kMaxFileBytes) return Refusal::TooLarge;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Refusal::Unreadable;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is checked again because the file may have grown since the stat.
    if (in.bad() || bytes.size() > kMaxFileBytes) return Refusal::Unreadable;
    return Refusal::None;
}

// One dimension's resampling weights: a tent filter as wide as the scale when shrinking
// (every source pixel counts) and one pixel when growing (bilinear).
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Gives, for each target pixel, the first source pixel and the weights of the run that starts
// there. Shrinking 400 to 100 has scale and support 4; target pixel 0 is centred on 1.5, so its
// run would be -2 to 5 and is cut to 0 to 5, with raw weights from 0.625 through 0.875 down to
// 0.125.
std::vector<Taps> tapsFor(int sourceSize, int size) {
    std::vector<Taps> out(static_cast<std::size_t>(size));
    const double scale = double(sourceSize) / size;
    const double support = std::max(1.0, scale);
    for (int x = 0; x < size; ++x) {
        const double centre = (x + 0.5) * scale - 0.5;
        int lo = int(std::floor(centre - support)) + 1;
        int hi = int(std::ceil(centre + support)) - 1;
        lo = std::max(lo, 0);
        hi = std::min(hi, sourceSize - 1);
        Taps& t = out[std::size_t(x)];
        t.first = lo;
        double sum = 0;
        for (int s = lo; s <= hi; ++s) {
            const double w = std::max(0.0, 1.0 - std::abs(s - centre) / support);
            t.weights.push_back(float(w));
            sum += w;
        }
        if (sum <= 0) { // a centre outside the picture: the nearest edge pixel
            t.first = std::clamp(int(std::lround(centre)), 0, sourceSize - 1);
            t.weights.assign(1, 1.0f);
            sum = 1;
        }
        // Brings the weights to a sum of 1, so that a run cut short at the border does not darken
        // the edge. In the 400 to 100 case the sum is 3.5 and the first weight becomes about 0.18.
        for (float& w : t.weights)
            w = float(w / sum);
    }
    return out;
}

// Takes the width for both dimensions, so the picture must be square. Only alpha changes.
void roundCorners(engine::DecodedImage& image, float radius) {
    const int n = image.width;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Distance into the corner's square, measured from the corner circle's centre.
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // Zero except within the radius of the left or right edge. Along a straight edge only
            // one of dx and dy is above zero and coverage stays 1, so only the corners are cut.
            const float dx = std::max(0.0f, std::max(radius - px, px - (float(n) - radius)));
            const float dy = std::max(0.0f, std::max(radius - py, py - (float(n) - radius)));
            if (dx == 0 && dy == 0) continue;
            // The half pixel makes a soft edge one pixel wide: at a distance equal to the radius
            // coverage is 0.5. The outermost corner pixel, with dx and dy both 17.5, is about 24.7
            // away and gets 0.
            const float coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            std::uint8_t& a = image.rgba[(std::size_t(y) * n + x) * 4 + 3];
            // Multiplied rather than set, so transparency the picture already had is kept.
            a = std::uint8_t(std::lround(a * coverage));
        }
    }
}

// Microseconds times 100 plus a running counter, so up to a hundred calls within one microsecond
// still get different numbers.
std::uint64_t uniqueNumber() {
    static std::uint64_t counter = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) * 100 +
           (counter++ % 100);
}

// Digits come out lowest first and are put in front: 35 gives "z", 36 gives "10". The loop body
// runs at least once, so 0 gives "0" and not an empty string.
std::string base36(std::uint64_t v) {
    std::string s;
    do {
        const int d = int(v % 36);
        s.insert(s.begin(), char(d < 10 ? '0' + d : 'a' + d - 10));
        v /= 36;
    } while (v);
    return s;
}

// The bytes 01 02 read as 0x0201 when little and as 0x0102 otherwise.
std::uint32_t read16(const std::uint8_t* p, bool little) {
    return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : std::uint32_t(p[0]) << 8 | p[1];
}

std::uint32_t read32(const std::uint8_t* p, bool little) {
    return little ? read16(p, true) | read16(p + 2, true) << 16
                  : read16(p, false) << 16 | read16(p + 2, false);
}

// The orientation entry of an Exif block (after "Exif\0\0"): a TIFF header and its
// first directory. Every offset is checked against the block's end.
int exifOrientation(const std::uint8_t* tiff, std::size_t n) {
    // 1 means stored upright. It is the answer to anything malformed here, so a broken block
    // leaves the picture as it is.
    if (n < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    if (read16(tiff + 2, little) != 42) return 1;
    const std::uint32_t ifd = read32(tiff + 4, little);
    // The directory opens with a two-byte entry count that must fit. As n is at least 8, the
    // subtraction cannot wrap.
    if (ifd > n - 2) return 1;
    const std::uint32_t entries = read16(tiff + ifd, little);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each, after the count: tag at 0, type at 2, value at 8.
        const std::size_t at = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        if (at + 12 > n) return 1;
        if (read16(tiff + at, little) != 0x0112) continue;
        const std::uint32_t value = read16(tiff + at + 8, little); // a SHORT, first in its field
        // Type 3 is SHORT. An orientation entry of another type, or with a value outside 1 to 8,
        // counts as upright.
        return read16(tiff + at + 2, little) == 3 && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

} // namespace

int jpegOrientation(const std::vector<std::uint8_t>& bytes) {
    if (!isJpegSignature(bytes)) return 1;
    // Skips the two-byte start-of-image marker.
    std::size_t at = 2;
    // The markers before the picture data; Exif comes in an APP1 segment among them.
    while (at + 4 <= bytes.size() && bytes[at] == 0xff) {
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xda || marker == 0xd9) break; // start of scan, end of image
        // Segment lengths are big-endian whatever order the Exif block uses, and they count their
        // own two bytes. A length of 16 means a 14-byte body, and the next marker lies 18 bytes
        // after this one.
        const std::size_t length = read16(&bytes[at + 2], false);
        if (length < 2 || at + 2 + length > bytes.size()) break;
        const std::uint8_t* body = &bytes[at + 4];
        const std::size_t size = length - 2;
        // APP1 segments may carry other data too, so one without the Exif prefix is stepped over
        // and the search goes on.
        if (marker == 0xe1 && size >= 6 && std::memcmp(body, "Exif\0\0", 6) == 0)
            return exifOrientation(body + 6, size - 6);
        at += 2 + length;
    }
    return 1;
}

// Orientations 5 to 8 swap the axes, which fits the same buffer only when the picture is square;
// other shapes and unknown values are left unchanged.
void orientSquare(engine::DecodedImage& square, int orientation) {
    const int n = square.width;
    if (orientation <= 1 || orientation > 8 || n <= 0 || square.height != n) return;
    // Pixels are read from a copy, since writing in place would overwrite some that are still to
    // be read.
    const std::vector<std::uint8_t> stored = square.rgba;
    const int last = n - 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The stored pixel shown at (x, y) once upright.
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = last - x;
                break;
            case 3:
                sx = last - x, sy = last - y;
                break;
            case 4:
                sy = last - y;
                break;
            case 5:
                sx = y, sy = x;
                break;
            // A quarter turn clockwise: with n = 3 the top left pixel (0, 0) is taken from the
            // stored bottom left, (0, 2).
            case 6:
                sx = y, sy = last - x;
                break;
            case 7:
                sx = last - y, sy = last - x;
                break;
            case 8:
                sx = last - y, sy = x;
                break;
            default:
                break;
            }
            std::memcpy(&square.rgba[(std::size_t(y) * n + x) * 4], &stored[(std::size_t(sy) * n + sx) * 4],
                        4);
        }
}

// Gives a text key, not the text itself. Refusal::None has no key and gives an empty string.
const char* reasonKey(Refusal refusal) {
    switch (refusal) {
    case Refusal::Unreadable:
        return "MY_PICTURES_UNREADABLE_TEXT";
    case Refusal::Unsupported:
        return "MY_PICTURES_UNSUPPORTED_TEXT";
    case Refusal::TooLarge:
        return "MY_PICTURES_TOO_LARGE_TEXT";
    case Refusal::Damaged:
        return "MY_PICTURES_DAMAGED_TEXT";
    case Refusal::None:
        break;
    }
    return "";
}

// Scales in two passes, first along each row and then down the columns, which costs far less than
// weighing a whole block of pixels for each target pixel. Bad sizes or too few bytes give an image
// with empty rgba, which makeCardPicture tests for.
engine::DecodedImage cropAndScale(const engine::DecodedImage& in, int size) {
    engine::DecodedImage out;
    if (in.width <= 0 || in.height <= 0 || size <= 0 ||
        in.rgba.size() < std::size_t(in.width) * std::size_t(in.height) * 4)
        return out;
    const int side = std::min(in.width, in.height);
    // The square is centred along the longer side: 4000 by 3000 gives side 3000, x0 500 and y0 0.
    const int x0 = (in.width - side) / 2, y0 = (in.height - side) / 2;
    // Both passes go from side to size, so one table serves both.
    const std::vector<Taps> taps = tapsFor(side, size);

    // Premultiplied, so that transparent pixels lend no colour to their neighbours.
    auto source = [&](int x, int y, int c) -> float {
        const std::uint8_t* p = &in.rgba[(std::size_t(y0 + y) * in.width + std::size_t(x0 + x)) * 4];
        return c == 3 ? float(p[3]) : float(p[c]) * float(p[3]) / 255.0f;
    };
    std::vector<float> rows(std::size_t(side) * size * 4); // side rows of `size` columns
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < size; ++x) {
            const Taps& t = taps[std::size_t(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * source(t.first + int(k), y, c);
            std::copy(acc, acc + 4, &rows[(std::size_t(y) * size + x) * 4]);
        }
    out.width = out.height = size;
    out.rgba.resize(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        const Taps& t = taps[std::size_t(y)];
        for (int x = 0; x < size; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * rows[(std::size_t(t.first + int(k)) * size + x) * 4 + c];
            std::uint8_t* o = &out.rgba[(std::size_t(y) * size + x) * 4];
            // Undoes the premultiplication of the source. A red sum of 100 under alpha 127.5
            // becomes 200; where alpha is 0 the colour is set to black, which avoids dividing by
            // zero.
            const float alpha = std::clamp(acc[3], 0.0f, 255.0f);
            o[3] = std::uint8_t(std::lround(alpha));
            for (int c = 0; c < 3; ++c)
                o[c] = alpha > 0
                           ? std::uint8_t(std::lround(std::clamp(acc[c] * 255.0f / alpha, 0.0f, 255.0f)))
                           : 0;
        }
    }
    return out;
}

// The checks run from cheap to costly: signature, declared size, then the decoding, so an
// oversized picture is refused before its pixels are unpacked. An empty file counts as damaged and
// not as an unsupported kind. The detail is optional, and takeNext uses it only for the log.
Refusal makeCardPicture(const std::vector<std::uint8_t>& bytes, engine::DecodedImage& out,
                        std::string* detail) {
    auto refuse = [&](Refusal why, const std::string& text) {
        if (detail) *detail = text;
        return why;
    };
    const bool known = isPngSignature(bytes) || isJpegSignature(bytes);
    if (!known) return refuse(bytes.empty() ? Refusal::Damaged : Refusal::Unsupported, "not PNG or JPEG");
    std::uint32_t w = 0, h = 0;
    if (!engine::readImageSize(bytes.data(), bytes.size(), w, h))
        return refuse(Refusal::Damaged, "header broken");
    if (w == 0 || h == 0) return refuse(Refusal::Damaged, "no pixels");
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass.
    if (std::uint64_t(w) * h > engine::TextureCache::kMaxDecodedPixels)
        return refuse(Refusal::TooLarge, std::to_string(w) + "x" + std::to_string(h) + " pixels");
    engine::DecodedImage decoded;
    std::string why;
    if (!engine::decodeImage(bytes, decoded, why)) return refuse(Refusal::Damaged, why);
    // A decoder must never be trusted to have kept to the header.
    if (std::uint64_t(decoded.width) * std::uint64_t(decoded.height) >
        engine::TextureCache::kMaxDecodedPixels)
        return refuse(Refusal::TooLarge, "decoded larger than declared");
    out = cropAndScale(decoded, kPictureSize);
    if (out.rgba.empty()) return refuse(Refusal::Damaged, "no pixels");
    // A phone keeps a picture as its sensor saw it and says in the file how to turn it:
    // the centred square turns with it.
    orientSquare(out, jpegOrientation(bytes));
    roundCorners(out, kCornerRadius);
    return Refusal::None;
}

// Writes to a neighbouring ".part" file and renames it over the target, so a reader finds either
// the old file or the complete new one. Every failure removes the part file, fills error and
// leaves the target as it was.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error) {
    const std::string part = path + ".part";
    auto fail = [&](const char* what, int fd) {
        // The message is built first, because close and unlink may change errno.
        error = std::string(what) + " " + part + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(part.c_str());
        return false;
    };
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create", -1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 reports no error of its own, so errno is set to give the
            // message a meaning.
            if (n == 0) errno = ENOSPC;
            return fail("cannot write", fd);
        }
        done += std::size_t(n);
    }
    // A delayed allocation can still fail here, on the flush or the close.
    if (::fsync(fd) != 0 && errno != EINVAL) return fail("cannot flush", fd);
    // From here on fail gets -1, since the descriptor must not be closed twice, even when close
    // itself failed.
    if (::close(fd) != 0) return fail("cannot close", -1);
    if (std::rename(part.c_str(), path.c_str()) != 0) return fail("cannot rename", -1);
    return true;
}

// Paths are built by plain joining, hence the trailing slash; an empty folder stays empty. The
// pictures and the index both go through writer_.
PhotoStore::PhotoStore(std::string folder) : folder_(std::move(folder)), writer_(writeFileAtomically) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

std::string PhotoStore::indexPath() const {
    return folder_ + kIndexName;
}

std::string PhotoStore::folderPath(const std::string& name) const {
    return folder_ + name;
}

// An empty result means that no set is in force: the index is absent, has another header or names
// no valid folder.
std::string PhotoStore::currentFolderName() const {
    std::ifstream in(indexPath());
    std::string header, name;
    if (!std::getline(in, header) || header != kIndexHeader || !std::getline(in, name) || !isFolderName(name))
        return "";
    return name;
}

// Takes the folder and the picture names from one open index, so they belong to the same set.
// Order follows the index, and names whose file is gone are left out.
std::vector<std::string> PhotoStore::picturePaths() const {
    std::vector<std::string> out;
    std::ifstream in(indexPath());
    std::string header, folder, name;
    if (!std::getline(in, header) || header != kIndexHeader || !std::getline(in, folder) ||
        !isFolderName(folder))
        return out;
    while (int(out.size()) < kMaxPictures && std::getline(in, name)) {
        if (!isPictureName(name)) continue;
        const std::string path = folderPath(folder) + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
    }
    return out;
}

// Room is counted in accepted pictures, so a refused file does not use up a place.
bool Choice::done() const {
    return next_ >= paths_.size() || int(pictures_.size()) >= kMaxPictures;
}

void Choice::takeNext() {
    if (done()) return;
    // Moves on before the file is judged, so a refused path is not tried again.
    const std::string& path = paths_[next_++];
    std::vector<std::uint8_t> bytes;
    std::string detail;
    Refusal why = readChosen(path, bytes);
    engine::DecodedImage picture;
    if (why == Refusal::None) why = makeCardPicture(bytes, picture, &detail);
    if (why != Refusal::None) {
        engine::logPrint(engine::LogPriority::Warn, kTag, "picture skipped: %s (%s%s%s)", path.c_str(),
                         reasonKey(why), detail.empty() ? "" : ", ", detail.c_str());
        skipped_.push_back({baseName(path), why});
        return;
    }
    pictures_.push_back(std::move(picture));
}

ChoiceResult PhotoStore::replaceWith(const std::vector<std::string>& paths) {
    Choice choice(paths);
    while (!choice.done())
        choice.takeNext();
    return save(choice);
}

// The order of steps protects the set in force: write the new folder, switch the index, and only
// then delete the old folder. The pictures are moved out of the choice, so it is used up
// afterwards.
ChoiceResult PhotoStore::save(Choice& choice) {
    while (!choice.done()) // a caller that stopped early: the rest now
        choice.takeNext();
    ChoiceResult result;
    // Only files never tried were left out for want of room.
    result.tooMany = choice.next_ < choice.paths_.size();
    result.skipped = std::move(choice.skipped_);
    std::vector<engine::DecodedImage> pictures = std::move(choice.pictures_);
    // With no accepted picture nothing on disk is touched and the present set stays.
    if (pictures.empty()) return result;

    const std::string current = currentFolderName();
    // Folders of earlier attempts that never came into force (a crash half-way).
    if (DIR* dir = ::opendir(folder_.c_str())) {
        // Names are gathered first and removed after closedir, so the folder does not change while
        // it is being read.
        std::vector<std::string> stale;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (isFolderName(name) && name != current) stale.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : stale)
            removeFolder(folderPath(name));
    }

    const std::string fresh = kFolderPrefix + base36(uniqueNumber());
    const std::string freshPath = folderPath(fresh);
    if (::mkdir(freshPath.c_str(), 0755) != 0) {
        result.saveError = "cannot create " + freshPath + ": " + std::strerror(errno);
        engine::logWrite(engine::LogPriority::Error, kTag, result.saveError);
        return result;
    }
    // The index text grows with each picture written but reaches the disk only after the last one.
    std::string index = std::string(kIndexHeader) + "\n" + fresh + "\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        char number[4];
        // Two digits with a leading zero, the form isPictureName accepts: the first picture is
        // "01.png".
        std::snprintf(number, sizeof number, "%02d", int(i + 1));
        const std::string name = number + std::string(kPictureExtension);
        std::vector<std::uint8_t> png;
        std::string error;
        if (!engine::encodePng(pictures[i].width, pictures[i].height, pictures[i].rgba.data(), png, error) ||
            !writer_(freshPath + "/" + name, png, error)) {
            result.saveError = error;
            break;
        }
        index += name + "\n";
    }
    if (result.saveError.empty()) {
        std::string error;
        // This write is the switch to the new set. If it fails, the old index still names the old
        // folder, which has not been touched.
        if (!writer_(indexPath(), std::vector<std::uint8_t>(index.begin(), index.end()), error))
            result.saveError = error;
    }
    if (!result.saveError.empty()) {
        engine::logPrint(engine::LogPriority::Error, kTag, "pictures not saved, the set in force stays: %s",
                         result.saveError.c_str());
        removeFolder(freshPath);
        return result;
    }
    // Only now does nothing refer to the old folder. If the program stops before this, the next
    // save that has pictures clears it away as stale.
    if (!current.empty()) removeFolder(folderPath(current));
    result.changed = true;
    result.kept = int(pictures.size());
    engine::logPrint(engine::LogPriority::Info, kTag, "%d pictures in the set, %d skipped", result.kept,
                     int(result.skipped.size()));
    return result;
}

namespace cards {
namespace {

// The frame names registered by install. The list tells remove what to take out, and its length is
// the number of pictures in play.
std::vector<std::string> installed;
bool noticeGiven = false;

std::string frameName(int n) {
    return "card" + std::to_string(n) + ".png";
}

} // namespace

int install(const PhotoStore& store) {
    // Drops the frames of an earlier install first, so that numbering starts at 1 again and no old
    // picture stays behind.
    remove();
    engine::SpriteFrameCache& frames = engine::SpriteFrameCache::instance();
    frames.addSpriteFramesWithFile(kFillerSheet);
    for (const std::string& path : store.picturePaths()) {
        auto bytes = engine::Files::instance().readFile(path);
        std::string error;
        engine::Texture* texture = bytes ? engine::TextureCache::decode(*bytes, path, &error) : nullptr;
        if (!texture) {
            engine::logPrint(engine::LogPriority::Warn, kTag, "card picture left out: %s %s", path.c_str(),
                             error.c_str());
            continue;
        }
        texture->setPath(path);
        // Numbered by pictures loaded, not by file, so a failure leaves no gap: if the second of
        // three cannot be decoded, the third becomes "card2.png".
        const std::string name = frameName(int(installed.size()) + 1);
        engine::SpriteFrame* frame = engine::SpriteFrame::createWithTexture(texture);
        frame->setName(name);
        frames.addSpriteFrame(frame, name);
        installed.push_back(name);
    }
    noticeGiven = false;
    return int(installed.size());
}

// Takes out only the names that install recorded, and clears the list so that a second call does
// nothing.
void remove() {
    for (const std::string& name : installed)
        engine::SpriteFrameCache::instance().removeSpriteFrameByName(name);
    installed.clear();
    noticeGiven = false;
}

int inPlay() {
    return int(installed.size());
}

// True at most once per install, and only when there are some pictures but fewer than pairs. With
// 5 pictures and 8 pairs the first call gives true and the next false; a call with 4 pairs gives
// false and leaves the notice for later.
bool takeFillUpNotice(int pairs) {
    if (installed.empty() || int(installed.size()) >= pairs || noticeGiven) return false;
    noticeGiven = true;
    return true;
}

} // namespace cards

} // namespace photos
