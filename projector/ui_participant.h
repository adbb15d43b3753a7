/*
 * Keeps pointers to the picker's title bar and list, null at first; with no destructor in the
 * class, dropping it leaves the widgets themselves alone.
 */
#pragma once
// The participant picker's form, built in code.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ui
{

class CParticipant
{
public:
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *titleBarFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *Label_Title = nullptr;
    QPushButton *Btn_Close = nullptr;
    QListWidget *listWidget = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

} // namespace Ui
