#pragma once
// Turns the program's debug category (velto.debug) on while it lives, for a
// test that reads the program's debug lines: the category is off unless
// QT_LOGGING_RULES says otherwise, and then those lines are never made.
// Instances may nest; the outermost one puts Qt's filter back.

#include "debugoutput/debugoutput.h"

#include <QLoggingCategory>

#include <cstring>

namespace velto::test
{

class DebugCategoryOn
{
public:
    DebugCategoryOn()
    {
        if (s_depth++ == 0)
            s_previous = QLoggingCategory::installFilter(&DebugCategoryOn::filter);
    }
    ~DebugCategoryOn()
    {
        if (--s_depth == 0)
            QLoggingCategory::installFilter(s_previous);
    }
    DebugCategoryOn(const DebugCategoryOn &) = delete;
    DebugCategoryOn &operator=(const DebugCategoryOn &) = delete;

private:
    static void filter(QLoggingCategory *category)
    {
        if (s_previous)
            s_previous(category);
        if (std::strcmp(category->categoryName(), "velto.debug") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static inline int s_depth = 0;
    static inline QLoggingCategory::CategoryFilter s_previous = nullptr;
};

} // namespace velto::test
