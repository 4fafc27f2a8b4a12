#pragma once
// What the fuzz targets share: a scratch folder (in memory when /dev/shm exists) that is
// the writable directory and a resource root of its own, files written into it, and one
// headless stage for the process. A broken property is reported with fuzzkit::fail,
// which aborts, so libFuzzer keeps the input that broke it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testkit {
class Stage;
}

namespace fuzzkit {

// "<scratch>/" with a trailing slash; made once, removed at exit.
const std::string& scratch();
// The resource folder the search path "iphonehd" finds: "<scratch>resources/iphonehd/".
std::string assetDir();
// Writes bytes to a path, creating its folders.
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
void writeFile(const std::string& path, std::string_view text);
// Makes the scratch folder the writable dir and the resource root, with a headless stage.
testkit::Stage& stage();
// The generated game assets (built by the normal build) as the resource root instead.
testkit::Stage& stageWithGameAssets();
// A white PNG, decoded once and kept in the texture cache for the life of the process.
void keepPicture(const std::string& path, int width, int height);

[[noreturn]] void fail(const char* what, const std::string& detail = "");

} // namespace fuzzkit
