// First step of a test run: the document fixtures, made afresh.
#include "docfixtures.h"

#include <cstdio>

int main()
{
    QString error;
    if (!velto::test::RemakeDocFixtures(&error)) {
        std::fprintf(stderr, "documents not made: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
