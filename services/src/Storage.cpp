/*
 * Turns one best score's move into the count rows it changes, by taking the old score out of each
 * tier's bucket and putting the new one in.
 */
#include "Storage.h"

#include <algorithm>
#include <map>

namespace flipnook::service {

std::vector<BucketDelta> bucketChanges(std::optional<std::uint32_t> before, std::uint32_t after) {
    std::map<std::pair<int, std::int64_t>, int> delta;
    for (int shift : kTierShifts) {
        if (before) --delta[{shift, std::int64_t(*before) >> shift}];
        ++delta[{shift, std::int64_t(after) >> shift}];
    }
    std::vector<BucketDelta> out;
    // From 5 to 7 only shift 0 changes: bucket 5 by -1, bucket 7 by +1. The higher tiers cancel to
    // zero.
    for (const auto& [key, d] : delta)
        if (d != 0) out.push_back({key.first, key.second, d});
    return out;
}

} // namespace flipnook::service
