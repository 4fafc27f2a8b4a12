// main() for test binaries that embed the JVM with the desktop host's classes.
#include "tests/host/JvmEnvironment.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new flipnook::test::JvmEnvironment);
    return RUN_ALL_TESTS();
}
