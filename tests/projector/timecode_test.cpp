// Times of the AVTransport answers at the edge of what an int of seconds
// holds: a projector that reports more hours than that is unreadable, not
// a negative or wrapped time.
#include "timecode.h"

#include <gtest/gtest.h>

#include <QString>

namespace
{

TEST(TimeCodeRange, TimesBeyondAnIntOfSecondsAreUnreadable)
{
    const struct {
        const char *text;
        int seconds;
    } rows[] = {
        {"596523:14:07", 2147483647}, // the last second an int holds
        {"596523:14:07.999", 2147483647},
        {"596523:14:08", -1},
        {"596524:00:00", -1},
        {"999999:59:59", -1},
        {"999999:59:59.5/2", -1},
        {"99999:59:59", 359999999},
        {"1000000:00:00", -1}, // seven digits were never a time
    };
    for (const auto &row : rows)
        EXPECT_EQ(timeCodeSeconds(QString::fromLatin1(row.text)), row.seconds) << row.text;
}

} // namespace
