/*
 * Builds a fixed-size remote-control dialog by placing controls at set pixel positions, without
 * any layout. setupUi first names the dialog and gives it one style sheet, then creates the
 * controls through place and inputLabel, which give them object names. Those names tie the two
 * halves together: the sheet's rules select by #name, so a control renamed on one side alone loses
 * its skin. No signals are connected here; callers reach the controls through the fields that
 * setupUi fills.
 */
#include "ui_remote.h"

#include <QFont>

namespace Ui
{

namespace
{

QFont segoe(const char *family, int pointSize, bool bold)
{
    QFont font{QString::fromLatin1(family)};
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// W needs a constructor that takes a parent widget, and the dialog owns the result. NoFocus keeps
// the control out of the Tab order and stops a click from giving it keyboard focus.
template <class W> W *place(QDialog *dialog, const char *name, int x, int y, int w, int h)
{
    auto *widget = new W(dialog);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    widget->setFocusPolicy(Qt::NoFocus);
    return widget;
}

// The 86-pixel width matches the input buttons, so passing the button's x centres the text under
// it: Btn_Lan and Label_Lan both use 119.
QLabel *inputLabel(QDialog *dialog, const char *name, int x, int y)
{
    QLabel *label = place<QLabel>(dialog, name, x, y, 86, 24);
    label->setFont(segoe("Segoe UI", 9, true));
    label->setAlignment(Qt::AlignCenter);
    // Without a cursor of its own a child shows its parent's, so this keeps the arrow over the
    // labels whatever the dialog uses.
    label->setCursor(Qt::ArrowCursor);
    return label;
}

QString styleSheet()
{
    // The rules for the inputs the form leaves out (computer 2, video,
    // S-video, HDMI 2, component) stay, so a form that adds them is skinned.
    QString css = QStringLiteral(
        "#RemoteClass{border-image:url(@bg.png);}"
        "#Btn_Close{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_n.png);}"
        "#Btn_Close:hover{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_h.png);}"
        "#Btn_Close:pressed{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_p.png);}"
        "#Btn_Standby{border-image:url(@standby.png);}"
        "#Btn_Standby:hover{border-image:url(@standby_hover.png);}"
        "#Btn_Standby:pressed{border-image:url(@standby_push.png);}"
        "#Btn_Freeze{color:white;border-image:url(@freeze.png);}"
        "#Btn_Freeze:hover{color:#7CC0F2;border-image:url(@freeze_hover.png);}"
        "#Btn_Freeze:pressed{color:#7CC0F2;border-image:url(@freeze_push.png);}"
        "#Btn_Blank{color:white;border-image:url(@blank.png);}"
        "#Btn_Blank:hover{color:#7CC0F2;border-image:url(@blank_hover.png);}"
        "#Btn_Blank:pressed{color:#7CC0F2;border-image:url(@blank_push.png);}"
        "#Btn_Volume_Low{border-image:url(@volume_low.png);}"
        "#Btn_Volume_Low:hover{border-image:url(@volume_low_push.png);}"
        "#Btn_Volume_High{border-image:url(@volume_high.png);}"
        "#Btn_Volume_High:hover{border-image:url(@volume_high_push.png);}"
        "#VolumnSlider::groove:horizontal{border-image:url(@progress.png);height:12px;}"
        "#VolumnSlider::sub-page:horizontal{border-image:url(@progress_left.png);}"
        "#VolumnSlider::handle:horizontal{image:url(@handle.png);margin:-5px 0;}"
        "#VolumnSlider::handle:horizontal:hover{image:url(@handle_push.png);}"
        "#WindowTitle{color:#4D6281;}");
    const struct {
        const char *button;
        const char *label;
        const char *stem;
    } inputs[] = {{"Btn_Computer1", "Label_Computer1", "computer"},
                  {"Btn_Computer2", "Label_Computer2", "computer"},
                  {"Btn_Lan", "Label_Lan", "wireless"},
                  {"Btn_USBA", "Label_USBA", "usb-a"},
                  {"Btn_USBB", "Label_USBB", "usb-b"},
                  {"Btn_HDMI_1", "Label_HDMI_1", "hdmi"},
                  {"Btn_HDMI_2", "Label_HDMI_2", "hdmi"},
                  {"Btn_Video", "Label_Video", "video"},
                  {"Btn_SVideo", "Label_SVideo", "s-video"},
                  {"Btn_Component", "Label_Component", "component"}};
    for (const auto &in : inputs) {
        // For the third row %1 is Btn_Lan, %2 is wireless and %3 is Label_Lan, giving
        // #Btn_Lan{border-image:url(@wireless.png);} and its two variants. The pressed rule
        // follows the hover rule because both match a button held down under the mouse, and the
        // later one wins.
        css += QStringLiteral("#%1{border-image:url(@%2.png);}#%1:hover{border-image:url(@%2_hover.png);}"
                              "#%1:pressed{border-image:url(@%2_push.png);}#%3{color:white;}")
                   .arg(QLatin1String(in.button), QLatin1String(in.stem), QLatin1String(in.label));
    }
    // Runs last so that it also expands the @ marks the loop added: @hdmi.png becomes
    // :/PC_Remote/images/PC_Remote/hdmi.png. Paths written in full, like the close button's, hold
    // no @ and stay as they are.
    return css.replace(QLatin1Char('@'), QStringLiteral(":/PC_Remote/images/PC_Remote/"));
}

} // namespace

void RemoteClass::setupUi(QDialog *dialog)
{
    // The sheet's #RemoteClass rule, which draws the background, finds the dialog by this name.
    dialog->setObjectName(QStringLiteral("RemoteClass"));
    dialog->resize(418, 556);
    // Equal minimum and maximum pin the size, as nothing would move the controls if the window
    // grew.
    dialog->setMinimumSize(418, 556);
    dialog->setMaximumSize(418, 556);
    dialog->setStyleSheet(styleSheet());

    Btn_Standby = place<QToolButton>(dialog, "Btn_Standby", 24, 476, 370, 46);
    Btn_Standby->setCheckable(true);
    Btn_Freeze = place<QPushButton>(dialog, "Btn_Freeze", 24, 65, 180, 57);
    Btn_Freeze->setCheckable(true);
    Btn_Freeze->setFont(segoe("Segoe UI", 22, false));
    Btn_Blank = place<QPushButton>(dialog, "Btn_Blank", 214, 65, 180, 57);
    Btn_Blank->setFont(segoe("Segoe UI", 22, false));
    VolumnSlider = place<QSlider>(dialog, "VolumnSlider", 55, 152, 291, 41);
    // A QSlider starts out vertical, and the sheet only has rules for a horizontal one.
    VolumnSlider->setOrientation(Qt::Horizontal);
    // That gives 25 positions, and a page step of 4 crosses the range in six.
    VolumnSlider->setRange(0, 24);
    VolumnSlider->setPageStep(4);
    Btn_Volume_Low = place<QPushButton>(dialog, "Btn_Volume_Low", 14, 152, 38, 38);
    Btn_Volume_High = place<QPushButton>(dialog, "Btn_Volume_High", 361, 152, 38, 38);
    Btn_Computer1 = place<QPushButton>(dialog, "Btn_Computer1", 24, 221, 86, 46);
    Label_Computer1 = inputLabel(dialog, "Label_Computer1", 24, 270);
    Btn_Lan = place<QPushButton>(dialog, "Btn_Lan", 119, 221, 86, 46);
    Label_Lan = inputLabel(dialog, "Label_Lan", 119, 270);
    Btn_USBA = place<QPushButton>(dialog, "Btn_USBA", 214, 221, 86, 46);
    Label_USBA = inputLabel(dialog, "Label_USBA", 214, 270);
    Btn_USBB = place<QPushButton>(dialog, "Btn_USBB", 308, 221, 86, 46);
    Label_USBB = inputLabel(dialog, "Label_USBB", 308, 270);
    Btn_HDMI_1 = place<QPushButton>(dialog, "Btn_HDMI_1", 24, 300, 86, 46);
    Label_HDMI_1 = inputLabel(dialog, "Label_HDMI_1", 24, 350);
    Btn_Close = place<QPushButton>(dialog, "Btn_Close", 366, 11, 24, 16);
    Btn_Close->setFixedSize(24, 16);
    WindowTitle = place<QLabel>(dialog, "WindowTitle", 0, 2, 411, 31);
    WindowTitle->setFont(segoe("Segoe UI Semibold", 15, false));
    WindowTitle->setIndent(20);
    // The title spans the whole width and comes after the close button: the
    // button goes on top, or the title and its drag filter take its clicks.
    Btn_Close->raise();

    dialog->setWindowTitle(QStringLiteral("Remote"));
}

} // namespace Ui
