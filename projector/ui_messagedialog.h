/*
 * Holds bare pointers to the layouts, labels and buttons of a confirmation dialog. Each one starts
 * out null, and the class has no destructor, so dropping it doesn't free the objects they point
 * to.
 */
#pragma once
// The confirmation dialog's form, built in code.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ui
{

class MessageDialog
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *titleFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *Label_FakeTitle = nullptr;
    QPushButton *Btn_Close = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *Label_Information = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QPushButton *PBtn_Cancel = nullptr;
    QPushButton *PBtn_OK = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

} // namespace Ui
