#pragma once
// The form of the Remote dialog, built in code: every control at a fixed
// place on the 418 x 556 skin.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace Ui
{

class RemoteClass
{
public:
    QToolButton *Btn_Standby = nullptr;
    QPushButton *Btn_Freeze = nullptr;
    QPushButton *Btn_Blank = nullptr;
    QSlider *VolumnSlider = nullptr;
    QPushButton *Btn_Volume_Low = nullptr;
    QPushButton *Btn_Volume_High = nullptr;
    QPushButton *Btn_Computer1 = nullptr;
    QLabel *Label_Computer1 = nullptr;
    QPushButton *Btn_Lan = nullptr;
    QLabel *Label_Lan = nullptr;
    QPushButton *Btn_USBA = nullptr;
    QLabel *Label_USBA = nullptr;
    QPushButton *Btn_USBB = nullptr;
    QLabel *Label_USBB = nullptr;
    QPushButton *Btn_HDMI_1 = nullptr;
    QLabel *Label_HDMI_1 = nullptr;
    QPushButton *Btn_Close = nullptr;
    QLabel *WindowTitle = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui
