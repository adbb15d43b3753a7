#pragma once
// Set-up shared by the player page's suites: the shell's application and
// private folders, a private temporary folder, the string table, the fake
// play-list views, and records of files made at test time.

#include "appglobals.h"
#include "fakeplaylistview.h"
#include "uistringtable.h"

#include "boxcloser.h"
#include "shelltestenv.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <vector>

namespace playertest
{

// Every view the factory made, so a test can reach the page's views.
inline std::vector<QPointer<FakePlayListView>> &views()
{
    static std::vector<QPointer<FakePlayListView>> made;
    return made;
}

// Pages made from now on get the fake play-list views.
inline void useFakeViews()
{
    setPlayListViewFactory([](int kind, bool grid, QWidget *parent) -> PlayListView * {
        auto *view = new FakePlayListView(kind, grid, parent);
        views().push_back(view);
        return view;
    });
}

// Pages made while it lives get the library's own media views.
struct LibraryViews {
    LibraryViews() { setPlayListViewFactory({}); }
    ~LibraryViews() { useFakeViews(); }
    LibraryViews(const LibraryViews &) = delete;
    LibraryViews &operator=(const LibraryViews &) = delete;
};

inline void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    shelltest::enterProgram();
    useFakeViews();
}

// The page's view of a kind in a style: the newest one made.
inline FakePlayListView *view(int kind, bool grid)
{
    for (auto it = views().rbegin(); it != views().rend(); ++it)
        if (*it && (*it)->kind == kind && (*it)->grid == grid)
            return it->data();
    return nullptr;
}

using velto::test::BoxCloser;

inline std::unique_ptr<LocalMediaInfo> record(int kind, const QString &path)
{
    auto r = std::make_unique<LocalMediaInfo>(kind);
    r->m_path = path;
    return r;
}

inline QString writePhoto(const QString &path, const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
    return path;
}

} // namespace playertest
