#include "Storage.h"

#include <algorithm>
#include <map>

namespace flipnook::service {

bool isLevel(unsigned level) {
    return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

std::vector<BucketRange> rangesAbove(std::uint32_t score) {
    std::vector<BucketRange> ranges;
    for (int shift : kTierShifts) {
        const std::int64_t bucket = std::int64_t(score) >> shift;
        // Within the parent bucket of the next tier; the top tier has no parent.
        const std::int64_t end = shift == 24 ? (std::int64_t(1) << 40) : ((bucket >> 8) + 1) << 8;
        ranges.push_back({shift, bucket, end});
    }
    return ranges;
}

std::vector<BucketDelta> bucketChanges(std::optional<std::uint32_t> before, std::uint32_t after) {
    std::map<std::pair<int, std::int64_t>, int> delta;
    for (int shift : kTierShifts) {
        if (before) --delta[{shift, std::int64_t(*before) >> shift}];
        ++delta[{shift, std::int64_t(after) >> shift}];
    }
    std::vector<BucketDelta> out;
    for (const auto& [key, d] : delta)
        if (d != 0) out.push_back({key.first, key.second, d});
    return out;
}

} // namespace flipnook::service
