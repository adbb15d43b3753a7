// Rectangle fit and the rectangle helpers with a decision of their own.
#include <gtest/gtest.h>

#include "runtime/mgeometry.h"

namespace
{

// Compares the four edges, so two empty rectangles at different places are not the same.
bool Same(const MRect &a, const MRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MRectFitInside, Cases)
{
    // The scale is in thousandths and content is never enlarged: 50 by 20 in 100 by 100 keeps
    // 1000. The position is half the sum of the bounds' edges minus half the placed size, each
    // rounded down. In the "taller" row the width becomes 25, so left is 50 - 12 = 38, where
    // halving the gap of 75 would give 37. In the "offset" row 101 * 1000 / 300 gives 336, the
    // height becomes 33, and top is 35 - 16 = 19.
    const struct {
        const char *name;
        MRect bounds;
        MRect content;
        MRect placed;
        int32_t scale;
    } cases[] = {
        {"wider than the bounds", {0, 0, 100, 100}, {0, 0, 200, 100}, {0, 25, 100, 75}, 500},
        {"fits, centred", {0, 0, 100, 100}, {0, 0, 50, 20}, {25, 40, 75, 60}, 1000},
        {"taller than the bounds", {0, 0, 100, 100}, {0, 0, 100, 400}, {38, 0, 63, 100}, 250},
        {"exact size", {10, 20, 110, 70}, {5, 5, 105, 55}, {10, 20, 110, 70}, 1000},
        {"offset bounds, odd gap", {10, 10, 111, 61}, {0, 0, 300, 100}, {10, 19, 111, 52}, 336},
        {"fits with odd gap rounds down", {0, 0, 11, 11}, {0, 0, 4, 4}, {3, 3, 7, 7}, 1000},
        {"negative bounds", {-100, -50, 0, 50}, {0, 0, 400, 100}, {-100, -12, 0, 13}, 250},
    };
    for (const auto &c : cases) {
        // The rectangle is both input and output: it goes in as the content and comes back as the
        // placed rectangle, so each case works on a copy.
        MRect rect = c.content;
        int32_t scale = -1;
        EXPECT_EQ(MRectFitInside(&c.bounds, &rect, &scale), M_OK) << c.name;
        EXPECT_TRUE(Same(rect, c.placed))
            << c.name << ": " << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
        EXPECT_EQ(scale, c.scale) << c.name;
    }
}

TEST(MRectFitInside, RefusesNullAndEmpty)
{
    MRect bounds{0, 0, 100, 100};
    // Only the width is zero here; one empty side is enough to be refused.
    MRect empty{0, 0, 0, 10};
    MRect content{0, 0, 10, 10};
    EXPECT_EQ(MRectFitInside(nullptr, &content, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MRectFitInside(&bounds, nullptr, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MRectFitInside(&empty, &content, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MRectFitInside(&bounds, &empty, nullptr), M_BAD_ARGUMENT);
    // The scale pointer may be null.
    EXPECT_EQ(MRectFitInside(&bounds, &content, nullptr), M_OK);
}

TEST(MRectFitInside, HugeCoordinatesDoNotOverflow)
{
    // Width times 1000 and the content width itself pass 32 bits.
    const MRect bounds{0, 0, 1000000000, 10};
    // The width is 4000000000, and 1000000000 * 1000 / 4000000000 gives 250. The height of 1
    // scales down to 0, so the result is an empty line at y 5, the middle of the bounds, and the
    // call still returns M_OK.
    MRect content{-2000000000, 0, 2000000000, 1};
    int32_t scale = 0;
    ASSERT_EQ(MRectFitInside(&bounds, &content, &scale), M_OK);
    EXPECT_EQ(scale, 250);
    EXPECT_TRUE(Same(content, MRect{0, 5, 1000000000, 5}));
}

TEST(MRect, IntersectUnionCentreContains)
{
    const MRect a{0, 0, 10, 10};
    const MRect b{5, -5, 20, 6};
    const MRect apart{20, 20, 30, 30};
    // The starting numbers are not zero, so the all-zero rectangle expected for the two that do
    // not meet must have been written by the call.
    MRect out{1, 2, 3, 4};
    EXPECT_EQ(MRectIntersect(&out, &a, &b), 1);
    EXPECT_TRUE(Same(out, MRect{5, 0, 10, 6}));
    EXPECT_EQ(MRectIntersect(&out, &a, &apart), 0);
    EXPECT_TRUE(Same(out, MRect{0, 0, 0, 0}));
    EXPECT_EQ(MRectIntersect(&out, &a, nullptr), 0);
    EXPECT_EQ(MRectUnion(&out, &a, &b), 1);
    EXPECT_TRUE(Same(out, MRect{0, -5, 20, 10}));

    // Plain integer division would give -1 for -3 / 2, so these values tell the two ways of
    // rounding apart.
    const MRect odd{-3, -3, 0, 0};
    const MPoint centre = MRectCenter(&odd);
    EXPECT_EQ(centre.x, -2); // -3 halved rounds towards minus infinity
    EXPECT_EQ(centre.y, -2);
    EXPECT_EQ(MRectCenter(nullptr).x, -1);

    EXPECT_EQ(MRectContainsPoint(&a, 0, 0), 1);
    EXPECT_EQ(MRectContainsPoint(&a, 10, 5), 0); // right is exclusive
    EXPECT_EQ(MRectContainsPoint(&a, 5, 10), 0);
    // A null pointer counts as empty, yet MRectIsNull answers 0 for it, so the two helpers cannot
    // stand in for each other.
    EXPECT_EQ(MRectIsEmpty(nullptr), 1);
    EXPECT_EQ(MRectIsNull(nullptr), 0);

    // The steps from here on work on the same rectangle, so their order matters. Inflating by 1,
    // 2, 3, 4 moves left and top outwards by 1 and 2 and right and bottom by 3 and 4; the offset
    // of 1, 2 then brings the corner back to 0, 0.
    MRect reversed{10, 10, 0, 0};
    MRectNormalize(&reversed);
    EXPECT_TRUE(Same(reversed, MRect{0, 0, 10, 10}));
    MRectInflate(&reversed, 1, 2, 3, 4);
    EXPECT_TRUE(Same(reversed, MRect{-1, -2, 13, 14}));
    MRectOffset(&reversed, 1, 2);
    EXPECT_TRUE(Same(reversed, MRect{0, 0, 14, 16}));
    const MSize size = MRectSize(&reversed);
    EXPECT_EQ(size.width, 14);
    EXPECT_EQ(size.height, 16);
}

} // namespace
