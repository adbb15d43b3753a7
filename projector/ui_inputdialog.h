/*
 * Gives a dialog direct access to its widgets through public pointers, which setupUi fills and
 * retranslateUi then relies on.
 */
#pragma once
// The form of the name and password dialogs, built in code.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace Ui
{

// Has no destructor: the widgets belong to the dialog's object tree, so these pointers must not be
// used once the dialog is gone.
class InputDialog
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *titleFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *Label_FakeTitle = nullptr;
    QPushButton *Btn_Close = nullptr;
    QFrame *inputFrame = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    // Shows one page at a time.
    QStackedWidget *stackedWidget = nullptr;
    QWidget *name = nullptr;
    QLineEdit *Edit_Name = nullptr;
    QWidget *password = nullptr;
    QLineEdit *Edit_PassWord = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QPushButton *PBtn_Cancel = nullptr;
    QPushButton *PBtn_OK = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

} // namespace Ui
