#pragma once
// Times of the AVTransport answers: "H+:MM:SS" with an optional fraction
// ("0:01:05.000", "12:00:00", "00:03:20.5"). The fraction is dropped.

#include <QString>

// Whole seconds, or -1 when the text is not such a time (empty, "NOT_IMPLEMENTED",
// minutes or seconds above 59, a sign, missing fields) or one too long for an
// int of seconds.
int timeCodeSeconds(const QString &text);
