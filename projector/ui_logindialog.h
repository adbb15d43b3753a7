/*
 * Collects the widget pointers of a form where name and password each have a frame and layout of
 * their own, instead of sharing a stack as in InputDialog.
 */
#pragma once
// The sign-in dialog's form, built in code.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ui
{

class LoginDialog
{
public:
    // Null by default, like the pointers below, so none may be dereferenced before it is set.
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *titleFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *Label_FakeTitle = nullptr;
    QPushButton *Btn_Close = nullptr;
    QFrame *NameFrame = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLineEdit *Login_Name = nullptr;
    QFrame *PasswordFrame = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QLineEdit *Login_PassWord = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QPushButton *PBtn_Cancel = nullptr;
    QPushButton *PBtn_OK = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui
