// The keyboard's focus frame on the library's grid, in the real window on a
// real X server (Xvfb) with real pointer and key events (xdotool): the frame
// goes round the tile and its name without touching the name's letters, so
// the focused tile's name looks just as an unfocused tile's of the same name.

#include "appmodule.h"
#include "basemediaitem.h"
#include "mainpageview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "mediainfo.h"
#include "ui_mainpageview.h"

#include "netns.h"
#include "shelltestenv.h"
#include "windowlan.h"
#include "xdopointer.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using namespace windowlan;

// The window starts the stack: its ports and traffic stay in a network of
// this program's own. The X server is reached through its socket file.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();
constexpr int kWaitMs = 30000;

bool xdo(const QStringList &args)
{
    return run(QStringLiteral("xdotool"), args);
}

void importFile(MainPageView *library, const QString &path)
{
    shelltest::onceModal<QFileDialog>([path](QFileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QLatin1Char('"') + path + QLatin1Char('"'));
        static_cast<QDialog *>(dialog)->accept();
    });
    library->form()->importBtn->click();
}

// Where the tile's name is drawn: its lines as the tile's font lays them out
// in the name's place, with a pixel of room on every side.
QRect nameBox(QAdvancedItem *item)
{
    const QRect r = item->rect();
    const QFontMetrics metrics(BaseMediaItem::textFont(14));
    const QString shown = metrics.elidedText(item->text(), Qt::ElideRight, r.width());
    return metrics.boundingRect(QRect(r.left(), r.top() + 124, r.width(), 40), Qt::AlignCenter, shown)
        .adjusted(-1, -1, 1, 1);
}

// Whether the highlight colour shows anywhere in the area.
bool highlighted(const QImage &shot, const QRect &area, const QColor &highlight)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.rect().contains(x, y) && shot.pixelColor(x, y) == highlight)
                return true;
    return false;
}

TEST(FocusFrame, GoesRoundTheTileAndItsNameWithoutTouchingTheName)
{
    ASSERT_TRUE(kPrivateNetwork);
    ASSERT_TRUE(xdo({QStringLiteral("version")})) << "xdotool is not installed";
    shelltest::enterProgram();

    // Two photos of each name, with letters that reach below the line; the
    // long name is cut to the tile's whole width.
    const QStringList names{QStringLiteral("Shipping jetty"),
                            QStringLiteral("Quayside photographs by the jetty at night")};
    QTemporaryDir dir;
    QStringList photos;
    for (const QString &name : names) {
        for (const char *folder : {"a", "b"}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(folder)));
            photos.append(
                dir.filePath(QLatin1String(folder) + QLatin1Char('/') + name + QStringLiteral(".jpg")));
            QImage photo(320, 240, QImage::Format_RGB32);
            photo.fill(QColor(60, 140, 90));
            ASSERT_TRUE(photo.save(photos.last()));
        }
    }

    AppModule module;
    ASSERT_TRUE(module.init());
    MainWindowView window;
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *library = qobject_cast<MainPageView *>(window.libraryPage());
    ASSERT_NE(library, nullptr);
    MediaGridView *grid = library->gridView(0);
    // An import may bring the folder's other photos along: the tiles are
    // found by their names.
    for (const QString &photo : std::as_const(photos))
        importFile(library, photo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->count() == photos.size(); }, kWaitMs)) << grid->count();
    QCoreApplication::processEvents();
    const QColor highlight = grid->palette().color(QPalette::Highlight);

    for (const QString &text : names) {
        SCOPED_TRACE(text.toStdString());
        QList<int> pair;
        for (int i = 0; i < grid->count(); ++i)
            if (grid->item(i)->text() == text)
                pair.append(i);
        ASSERT_EQ(pair.size(), 2);
        const int index = pair.first();
        ASSERT_EQ(pair.last(), index + 1);
        QAdvancedItem *framed = grid->item(index);
        QAdvancedItem *plain = grid->item(index + 1);
        ASSERT_EQ(framed->rect().top(), plain->rect().top()) << "the two tiles share a row";

        // A click on the second tile, a key to the first: the pointer's hover
        // stays on the second, whose look on its picture does not reach its
        // name.
        ASSERT_TRUE(xdo(velto::test::ClickAt(grid->mapToGlobal(plain->rect().center()))));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return grid->focusIndex() == index + 1 && grid->hasFocus(); }, kWaitMs));
        ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("Left")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->focusIndex() == index; }, kWaitMs));

        const QImage shot = grid->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray out = qgetenv("VELTO_FOCUSFRAME_SHOT"); !out.isEmpty())
            shot.save(QFile::decodeName(out) + QString::number(index) + QStringLiteral(".png"));
        const QRect name = nameBox(framed);
        ASSERT_TRUE(shot.rect().contains(name) && shot.rect().contains(nameBox(plain)));
        EXPECT_EQ(shot.copy(name), shot.copy(nameBox(plain))) << "the frame touches the focused tile's name";

        // The frame is there, on the focused tile only, and goes round the
        // tile's picture and its name: its sides left and right of both, its
        // bottom below the name.
        const QRect cell = framed->geometry();
        const QRect content = MediaGridViewItem::frameRect(cell).united(name);
        const int gap = grid->layoutParams().spacing;
        for (int y : {cell.center().y(), name.top(), name.bottom()}) {
            EXPECT_TRUE(highlighted(shot, QRect(content.left() - gap, y, gap, 1), highlight))
                << "left at " << y;
            EXPECT_TRUE(highlighted(shot, QRect(content.right() + 1, y, gap, 1), highlight))
                << "right at " << y;
        }
        EXPECT_TRUE(highlighted(shot, QRect(content.center().x(), content.bottom() + 1, 1, gap), highlight));
        EXPECT_FALSE(highlighted(shot, plain->geometry(), highlight));
    }
}

} // namespace
