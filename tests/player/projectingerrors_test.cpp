// The boxes of the push road, as the projecting pages show them from their
// timers: none blocks a window or runs a loop of its own, so Exit stays
// within reach while one shows, and a dialog the user runs does not block
// them; the projector notice's box does not stack; and once the program ends
// the open ones close and none opens any more.
// Exit is for good, so the suite is a program of its own with one case.
#include "dmrplayercontroller.h"
#include "projectingerrors.h"
#include "uistringtable.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTest>

namespace
{

constexpr int kWaitMs = 10000;

QList<QMessageBox *> shownBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

TEST(ProjectingErrorBoxes, BlockNoWindowAndEndWithTheProgram)
{
    shelltest::enterProgram();
    QWidget page;
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    DMRPlayerController *facade = DMRPlayerController::instance();
    ProjectingErrors errors(&page);
    QObject::connect(&errors.projectorNoticeTimer(), &QTimer::timeout, &errors,
                     [&] { errors.showProjectorNotice(); });

    // A projector's error notice: its box comes from the timer and leaves
    // the page usable.
    errors.projectorNotice(facade);
    ASSERT_TRUE(QTest::qWaitFor([] { return shownBoxes().size() == 1; }, kWaitMs));
    QPointer<QMessageBox> notice = shownBoxes().first();
    EXPECT_EQ(notice->objectName(), QStringLiteral("projectorErrorBox"));
    EXPECT_EQ(notice->text(), uiString(3026));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    // A second notice while its box shows adds none; other errors do.
    errors.showProjectorNotice();
    QPointer<QMessageBox> lost = ProjectingErrors::showBox(&page, 2019, "lostBox");
    ASSERT_TRUE(lost);
    EXPECT_EQ(shownBoxes().size(), 2);

    // Closed by its button, the notice's box goes, and the next one shows.
    notice->buttons().first()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice.isNull(); }, kWaitMs));
    errors.showProjectorNotice();
    ASSERT_EQ(shownBoxes().size(), 2);

    // While the user runs a dialog of their own (the projector panel, the
    // Remote), which blocks every other window, a box still takes the click
    // on its button.
    QDialog panel(&page);
    bool clickedAway = false;
    QTimer::singleShot(0, &panel, [&] {
        QPointer<QMessageBox> over = ProjectingErrors::showBox(&page, 3008, "setUriErrorBox");
        if (over && QTest::qWaitForWindowExposed(over.data())) {
            QAbstractButton *ok = over->buttons().first();
            QTest::mouseClick(over->windowHandle(), Qt::LeftButton, {},
                              ok->mapTo(over.data(), ok->rect().center()));
            clickedAway = QTest::qWaitFor([&] { return over.isNull() || !over->isVisible(); }, kWaitMs);
        }
        panel.reject();
    });
    panel.exec();
    EXPECT_TRUE(clickedAway) << "the panel kept the box from its click";

    // Exit: the open boxes close, and no error brings one back.
    facade->leave();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownBoxes().isEmpty(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.isNull(); }, kWaitMs)) << "a closed box is gone";
    errors.showLost();
    errors.showUriRefused();
    errors.showStopFailed();
    errors.projectorNotice(facade);
    EXPECT_EQ(ProjectingErrors::showBox(&page, 3008, "playErrorBox"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.projectorNoticeTimer().isActive(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shownBoxes().isEmpty());
}

} // namespace
