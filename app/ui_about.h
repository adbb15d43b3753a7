/*
 * Declares the holder of the About dialog's widgets and layouts, whose pointers are null until
 * they are assigned, so setupUi has to come before any use of them.
 */
#pragma once
// The About dialog's form, built in code.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Ui
{

// Has no destructor of its own, so destroying the form deletes none of the objects it points to.
class AboutClass
{
public:
    QVBoxLayout *verticalLayout_3 = nullptr;
    QFrame *titleFrame = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *Btn_Close = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QLabel *logoLabel = nullptr;
    QFrame *versionFrame = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QLabel *appNameLabel = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *versionLabel = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *CopyrightLabel = nullptr;

    void setupUi(QDialog *AboutClass);
    void retranslateUi(QDialog *AboutClass);
};

} // namespace Ui
