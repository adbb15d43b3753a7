#pragma once
// The library page's form, built in code: the top bar with the import button
// and the grid and list switches, the list header, and the content area that
// receives the page's stack of media views.

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{

class MainPageView
{
public:
    QVBoxLayout *verticalLayout_3 = nullptr;
    QFrame *topFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *importBtn = nullptr;
    QPushButton *listBtn = nullptr;
    QPushButton *gridBtn = nullptr;
    QButtonGroup *buttonGroup = nullptr;
    QWidget *bottomWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *headerFrame = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *dateLabel = nullptr;
    QLabel *typeLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    QWidget *contentWidget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;

    void setupUi(QWidget *page);
    void retranslateUi(QWidget *page);
};

} // namespace Ui
