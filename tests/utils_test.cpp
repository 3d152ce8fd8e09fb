#include <gtest/gtest.h>

#include "korvo/utils.h"

TEST(Hash, MurmurFixedValues) {
    EXPECT_EQ(hash_murmur("abc", 3, 7), 0x29704D96u);
    EXPECT_EQ(hash_murmur("", 0, 0), 0u);
}
