// Renders the projector panel (both tabs), the participant picker and the
// skinned dialogs on a real X server (Xvfb) and saves them under artifacts/,
// so their look can be checked by eye; and clicks each one's close button
// where a user would, at its centre.
#include "appglobals.h"
#include "appmodule.h"
#include "deviceitem.h"
#include "dmrdevicemanager.h"
#include "inputdialog.h"
#include "logindialog.h"
#include "messagedialog.h"
#include "participant.h"
#include "passworddialog.h"
#include "remote.h"
#include "setting.h"
#include "uistringtable.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QTest>

#include <functional>
#include <memory>

namespace
{

// Initialised before main, and so before either test sets up its AppModule.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// Creates the folder with any missing parents and accepts one that exists. The path has no
// trailing slash, so callers add their own.
QString artifacts()
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir;
}

// Returns void because the ASSERT macros need it; a failed one ends only this helper, and the
// calling test goes on to its next picture.
void shoot(QWidget *widget, const QString &name, const QSize &size)
{
    widget->move(40, 40);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    // An exposed window may not have finished painting, so it gets a moment to settle before the
    // grab.
    QTest::qWait(200);
    // grab renders the widget itself rather than copying the screen, so another window on top
    // would not spoil the picture. The size compared below is in device pixels and equals the
    // widget's size at a pixel ratio of 1.
    const QImage shot = widget->grab().toImage();
    EXPECT_EQ(shot.size(), size) << name.toStdString();
    ASSERT_TRUE(shot.save(artifacts() + QLatin1Char('/') + name + QStringLiteral(".png")));
    widget->hide();
}

TEST(ProjectorScreenshotTest, PanelPickerAndDialogs)
{
    shelltest::app();
    qputenv("LANGUAGE", "en_US");
    loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    AppModule module;
    ASSERT_TRUE(module.init());
    module.setDmcName(QStringLiteral("Presenter"));
    {
        Setting panel;
        CDMRDeviceManager manager;
        // Writable arrays, because the descriptor's fields take non-const pointers. They and the
        // descriptors are declared before the devices that are given them, so they outlive those
        // devices.
        char udn1[] = "udn-hall", name1[] = "Hall projector", udn2[] = "udn-204", name2[] = "Room 204";
        YRGUPNP_MediaRenderDesc hall{}, room{};
        hall.szUDN = udn1;
        hall.szFriendlyName = name1;
        room.szUDN = udn2;
        room.szFriendlyName = name2;
        CDMRDevice first(&manager, QString::fromLatin1(name1), QString::fromLatin1(udn1), QString(), &hall);
        CDMRDevice second(&manager, QString::fromLatin1(name2), QString::fromLatin1(udn2), QString(), &room);
        // The slot is fed by hand, so the list fills without an agent or a projector on the
        // network.
        panel.onDeviceAdded(&first);
        panel.onDeviceAdded(&second);
        panel.listWidget->setCurrentRow(0);
        shoot(&panel, QStringLiteral("projector_panel_list"), QSize(418, 675));
        panel.onTab1(true);
        panel.TBtn_Four->click();
        panel.TBtnBox3->click();
        shoot(&panel, QStringLiteral("projector_panel_options"), QSize(418, 675));
        // The panel is declared first and so destroyed last, after both devices; their rows have
        // to go while the devices still exist.
        panel.onDeviceRemoved(&first);
        panel.onDeviceRemoved(&second);
    }
    {
        // Both entries are declared before the picker and therefore stay alive as long as it does.
        CDmcDeviceItem ann(QStringLiteral("a"), QStringLiteral("Ann"), 1);
        CDmcDeviceItem bea(QStringLiteral("b"), QStringLiteral("Bea"), -1);
        CParticipant picker(1, 2);
        picker.onDmcAdded(&ann);
        picker.onDmcAdded(&bea);
        shoot(&picker, QStringLiteral("projector_picker"), QSize(433, 642));
    }
    InputDialog name(nullptr, InputDialog::UserNameMode);
    shoot(&name, QStringLiteral("dialog_user_name"), QSize(433, 165));
    InputDialog moderator(nullptr, InputDialog::ModeratorPasswordMode);
    moderator.Edit_PassWord->setText(QStringLiteral("secret"));
    shoot(&moderator, QStringLiteral("dialog_moderator_password"), QSize(433, 165));
    PasswordDialog password(nullptr, PasswordDialog::ProjectorPasswordMode);
    shoot(&password, QStringLiteral("dialog_projector_password"), QSize(433, 165));
    MessageDialog message(uiString(9007), uiString(9008));
    shoot(&message, QStringLiteral("dialog_message"), QSize(433, 165));
    Remote remote;
    // Half of the slider's maximum of 24, so the picture shows the handle away from the ends.
    remote.VolumnSlider->setValue(12);
    shoot(&remote, QStringLiteral("remote_dialog"), QSize(418, 556));
    releaseStringTable();
}

// A frameless dialog's close button is a small target at the edge of the
// title, which carries the drag filter: whatever the title lies over is
// out of the mouse's reach. The widget under the button's centre must be
// the button, and a click there must close the dialog.
TEST(ProjectorScreenshotTest, EveryCloseButtonTakesAClickAtItsCentre)
{
    shelltest::app();
    qputenv("LANGUAGE", "en_US");
    loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    AppModule module;
    ASSERT_TRUE(module.init());
    // Each dialog is built only when its row is reached. The close accessor downcasts without a
    // runtime check, so it must name the same class that make creates.
    struct Row {
        const char *name;
        std::function<QDialog *()> make;
        std::function<QAbstractButton *(QDialog *)> close;
    };
    const Row rows[] = {
        {"Remote", [] { return new Remote; }, [](QDialog *d) { return static_cast<Remote *>(d)->Btn_Close; }},
        {"Setting", [] { return new Setting; },
         [](QDialog *d) { return static_cast<Setting *>(d)->TBtn_Close; }},
        {"CParticipant", [] { return new CParticipant(1, 0); },
         [](QDialog *d) { return static_cast<CParticipant *>(d)->Btn_Close; }},
        {"InputDialog name", [] { return new InputDialog(nullptr, InputDialog::UserNameMode); },
         [](QDialog *d) { return static_cast<InputDialog *>(d)->Btn_Close; }},
        {"InputDialog moderator", [] { return new InputDialog(nullptr, InputDialog::ModeratorPasswordMode); },
         [](QDialog *d) { return static_cast<InputDialog *>(d)->Btn_Close; }},
        {"PasswordDialog", [] { return new PasswordDialog(nullptr, PasswordDialog::ProjectorPasswordMode); },
         [](QDialog *d) { return static_cast<PasswordDialog *>(d)->Btn_Close; }},
        {"MessageDialog", [] { return new MessageDialog(uiString(9007), uiString(9008)); },
         [](QDialog *d) { return static_cast<MessageDialog *>(d)->Btn_Close; }},
        {"LoginDialog", [] { return new LoginDialog; },
         [](QDialog *d) { return static_cast<LoginDialog *>(d)->Btn_Close; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Frees the dialog at the end of each round, also when an ASSERT leaves the test. The
        // dialogs must therefore not delete themselves on closing, and the last check of the round
        // still reads this one.
        std::unique_ptr<QDialog> dialog(row.make());
        QAbstractButton *close = row.close(dialog.get());
        dialog->move(40, 40);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        const QPoint centre = close->mapToGlobal(close->rect().center());
        QWidget *under = QApplication::widgetAt(centre);
        // Fatal, unlike the next check, because under is dereferenced from here on.
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under, close) << "covered by " << under->objectName().toStdString();
        // Hovered, the button shows that it will take the click.
        QTest::mouseMove(under, under->mapFromGlobal(centre));
        // Gives the hover state time to be painted before the picture is taken.
        QTest::qWait(100);
        // Compared as a std::string, since == on two char pointers would compare addresses and not
        // text.
        if (std::string(row.name) == "Remote") {
            ASSERT_TRUE(dialog->grab().toImage().save(artifacts() +
                                                      QStringLiteral("/remote_dialog_close_hover.png")));
        }
        // The click goes to the widget found under the point, as a real one would. QTest delivers
        // events straight to the widget it is given, so clicking close itself would succeed even
        // if the title covered it.
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFromGlobal(centre));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    }
    releaseStringTable();
}

} // namespace
