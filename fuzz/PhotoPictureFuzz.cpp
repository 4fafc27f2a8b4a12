// A file a parent chose for "My pictures": judged, decoded, turned upright as its Exif data
// says, cropped and scaled into a card picture.
#include "fuzz/FuzzKit.h"
#include "game/play/PhotoSet.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const int orientation = photos::jpegOrientation(bytes);
    if (orientation < 1 || orientation > 8) fuzzkit::fail("orientation out of range");
    engine::DecodedImage picture;
    if (photos::makeCardPicture(bytes, picture) == photos::Refusal::None &&
        (picture.width != photos::kPictureSize || picture.height != photos::kPictureSize ||
         picture.rgba.size() != std::size_t(photos::kPictureSize) * photos::kPictureSize * 4))
        fuzzkit::fail("card picture of the wrong size");
    return 0;
}
