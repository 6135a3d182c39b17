// The main of every test executable: broken pipes and private folders first, then GoogleTest.
#include "platform/base/program_conventions.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    vr::IgnoreBrokenPipes(); // as every program of the project does: a peer gone is a failed write
    vrtest::SetUpPrivateFolders();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
