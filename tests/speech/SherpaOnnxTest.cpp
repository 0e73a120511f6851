/*
 * Checks that the linked sherpa-onnx library reports exactly the version expected.
 */
#include "speech/SherpaOnnx.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SherpaOnnxTest, IsTheVersionDeclared) { EXPECT_STREQ(SherpaOnnxGetVersionStr(), "1.13.8"); }

} // namespace
} // namespace velmora
