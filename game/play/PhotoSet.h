#pragma once
// "My pictures": the family's own card pictures. A parent chooses up to 18 picture files;
// each becomes a square card picture (cropped around its centre, scaled to the card's
// picture size, corners rounded) kept as a PNG in the writable folder, so the set survives
// restarts. A new choice replaces the set only as a whole: the new files go into a fresh
// folder and one small index file, replaced by rename, says which folder is in force, so a
// failure half-way (a full disk) leaves the old set as it was.
#include "engine/render/ImageCodec.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace photos {

constexpr int kMaxPictures = 18;
// A card picture's frame in the family sheets: it sits inside the 250-unit card.
constexpr int kPictureSize = 196;
// A file larger than this is not read at all (a camera's largest JPEG is far smaller).
constexpr std::size_t kMaxFileBytes = 40u * 1024u * 1024u;

// Why a chosen file was not used; each has its text key (reasonKey).
enum class Refusal { None, Unreadable, Unsupported, TooLarge, Damaged };
const char* reasonKey(Refusal refusal);

// The bytes of a PNG or JPEG made into a card picture. The engine's picture-size limit
// (TextureCache::kMaxDecodedPixels) is judged from the header before anything is decoded.
Refusal makeCardPicture(const std::vector<std::uint8_t>& bytes, engine::DecodedImage& out,
                        std::string* detail = nullptr);
// The orientation a camera wrote into a JPEG's Exif data (1 to 8, as the Exif standard
// numbers them); 1 (as stored) when there is none or it cannot be read.
int jpegOrientation(const std::vector<std::uint8_t>& bytes);
// A square picture turned and mirrored from the stored orientation to the upright one.
void orientSquare(engine::DecodedImage& square, int orientation);
// The largest centred square of `in`, resampled to size × size (RGBA8).
engine::DecodedImage cropAndScale(const engine::DecodedImage& in, int size);

// Writes `bytes` beside `path`, flushes them to the disk and renames them into place: a
// reader sees the old file or the whole new one, and a failed write leaves nothing behind.
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

struct Skipped {
    std::string name; // the file's name, without its folder
    Refusal why = Refusal::None;
};

struct ChoiceResult {
    bool changed = false; // the new set is in force
    int kept = 0;         // pictures in the new set
    bool tooMany = false; // more than kMaxPictures were chosen; the first ones were kept
    std::vector<Skipped> skipped;
    std::string saveError; // not empty: nothing could be saved, the old set stays
};

// The files of one choice made into card pictures one at a time, so that a long choice can
// be spread over frames; PhotoStore::save then keeps them.
class Choice {
public:
    explicit Choice(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    // True once kMaxPictures are made or every file was tried.
    bool done() const;
    // Reads and makes the next file (or skips it with its reason).
    void takeNext();
    int filesTried() const { return int(next_); }
    int filesChosen() const { return int(paths_.size()); }

private:
    friend class PhotoStore;
    std::vector<std::string> paths_;
    std::size_t next_ = 0;
    std::vector<engine::DecodedImage> pictures_;
    std::vector<Skipped> skipped_;
};

class PhotoStore {
public:
    // `folder`: the writable folder (with or without its trailing "/").
    explicit PhotoStore(std::string folder);

    // Makes a new set from the chosen files (in their order). Unusable files are skipped;
    // when none is usable, or saving fails, the set in force stays unchanged.
    ChoiceResult replaceWith(const std::vector<std::string>& paths);
    // The same for a choice made file by file; takes its pictures.
    ChoiceResult save(Choice& choice);
    // The PNG files of the set in force, in order; missing or broken entries are left out.
    std::vector<std::string> picturePaths() const;
    int count() const { return int(picturePaths().size()); }

    // The index file and the folders' common prefix, for tests.
    std::string indexPath() const;
    std::string folderPath(const std::string& name) const;

    // Encodes a card picture as PNG bytes; replaceable so that tests can fail a save.
    using Writer = std::function<bool(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                      std::string& error)>;
    void setWriterForTest(Writer writer) { writer_ = std::move(writer); }

private:
    std::string folder_;
    Writer writer_;
    std::string currentFolderName() const;
};

// The photo cards on the family board: installed before a "My pictures" board is built.
// The card frames 1 to N become the set's pictures and the rest of the 18 come
// from the filler family's sheet, so the board deals and plays them like any family.
namespace cards {

// The family whose pictures fill up a board that needs more pictures than the set has.
constexpr const char* kFillerSheet = "Animals.plist";
// Loads the filler sheet, then the set's pictures over its first frames; returns how many
// pictures of the set are in the frames (0: none could be loaded).
int install(const PhotoStore& store);
// Drops the photo frames (a new main screen unloads every family).
void remove();
// Photo pictures in the card frames now (0 for a built-in family).
int inPlay();
// True once per installed set when a board needs `pairs` pictures and the set has fewer:
// the board says so once, not at every fresh deal.
bool takeFillUpNotice(int pairs);

} // namespace cards

} // namespace photos
