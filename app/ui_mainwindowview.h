/*
 * Declares the holder of the main window's widgets: title bar, tab bar with its buttons, and
 * content area. The pointers start as null, so setupUi has to run before code reaches for a
 * button.
 */
#pragma once
// The main window's form, built in code.

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{

// Shares its name with the window class that runVelto creates; the Ui namespace keeps the two
// apart.
class MainWindowView
{
public:
    QWidget *centralWidget = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QFrame *titleBar = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *logoLabel = nullptr;
    QLabel *titleLabel = nullptr;
    // This name and those of settingBtn, aboutBtn, drawBtn and projectBtn are repeated as text in
    // roleName, so a rename here should be carried over there.
    QPushButton *remoteBtn = nullptr;
    QPushButton *settingBtn = nullptr;
    QPushButton *aboutBtn = nullptr;
    QLabel *lineLabel = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *fullBtn = nullptr;
    QPushButton *exitBtn = nullptr;
    QFrame *tabBar = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QFrame *bar = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *allBtn = nullptr;
    QPushButton *photoBtn = nullptr;
    QPushButton *videoBtn = nullptr;
    QPushButton *musicBtn = nullptr;
    QPushButton *documentBtn = nullptr;
    QPushButton *webBtn = nullptr;
    QButtonGroup *typeGroup = nullptr;
    QPushButton *drawBtn = nullptr;
    QPushButton *projectBtn = nullptr;
    QWidget *bottomWidget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QWidget *contentWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

} // namespace Ui
