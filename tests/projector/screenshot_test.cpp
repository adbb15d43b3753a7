// Renders the projector panel (both tabs), the participant picker and the
// skinned dialogs on a real X server (Xvfb) and saves them under artifacts/,
// so their look can be checked by eye.
#include "appglobals.h"
#include "appmodule.h"
#include "deviceitem.h"
#include "dmrdevicemanager.h"
#include "inputdialog.h"
#include "messagedialog.h"
#include "participant.h"
#include "passworddialog.h"
#include "remote.h"
#include "setting.h"
#include "uistringtable.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace {

const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

void shoot(QWidget *widget, const QString &name, const QSize &size)
{
    widget->move(40, 40);
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(200);
    const QImage shot = widget->grab().toImage();
    EXPECT_EQ(shot.size(), size) << name.toStdString();
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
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
        char udn1[] = "udn-hall", name1[] = "Hall projector", udn2[] = "udn-204", name2[] = "Room 204";
        YRGUPNP_MediaRenderDesc hall{}, room{};
        hall.szUDN = udn1;
        hall.szFriendlyName = name1;
        room.szUDN = udn2;
        room.szFriendlyName = name2;
        CDMRDevice first(&manager, QString::fromLatin1(name1), QString::fromLatin1(udn1), QString(), &hall);
        CDMRDevice second(&manager, QString::fromLatin1(name2), QString::fromLatin1(udn2), QString(), &room);
        panel.onDeviceAdded(&first);
        panel.onDeviceAdded(&second);
        panel.listWidget->setCurrentRow(0);
        shoot(&panel, QStringLiteral("projector_panel_list"), QSize(418, 675));
        panel.onTab1(true);
        panel.TBtn_Four->click();
        panel.TBtnBox3->click();
        shoot(&panel, QStringLiteral("projector_panel_options"), QSize(418, 675));
        panel.onDeviceRemoved(&first);
        panel.onDeviceRemoved(&second);
    }
    {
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
    remote.VolumnSlider->setValue(12);
    shoot(&remote, QStringLiteral("remote_dialog"), QSize(418, 556));
    releaseStringTable();
}

} // namespace
