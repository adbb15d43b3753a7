/*
 * Builds and runs the about dialog, a frameless window of fixed size that paints its own
 * background. The constructor has setupUi() create the widgets with placeholder texts, then
 * replaces these from the string table and the program's version, and finally enlarges the fonts
 * on a dense screen. onShow() runs the dialog modally and blocks until it ends. AboutDialogOpen is
 * true only during that run, and each way out puts it back to false.
 */
#include "about.h"

#include "appglobals.h"
#include "qmoveobject.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QScopeGuard>

namespace Ui
{

namespace
{
// The size is in points because scaleFontsForDpi() reads it back with pointSize(), which gives -1
// for a font set in pixels.
QFont semibold(int pointSize)
{
    QFont font(QStringLiteral("Segoe UI Semibold"));
    font.setPointSize(pointSize);
    font.setBold(true);
    font.setWeight(QFont::Bold);
    return font;
}
} // namespace

void AboutClass::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("AboutClass"));
    dialog->resize(450, 175);
    // Equal minimum and maximum sizes keep the user and the layouts from resizing the window.
    dialog->setMinimumSize(450, 175);
    dialog->setMaximumSize(450, 175);
    // The rules select widgets by object name, so each setObjectName() below must match its
    // selector here or the widget loses its picture or colour.
    dialog->setStyleSheet(
        QStringLiteral("#AboutClass{border-image:url(:/PC_About/images/PC_About/bg.png);}"
                       "#Btn_Close{border-image:url(:/PC_About/images/PC_About/close.png);}"
                       "#Btn_Close:hover{border-image:url(:/PC_About/images/PC_About/close_hover.png);}"
                       "#Btn_Close:pressed{border-image:url(:/PC_About/images/PC_About/close_push.png);}"
                       "#titleLabel{color:white;}"
                       "#logoLabel{border-image:url(:/PC_About/images/PC_About/logo.png);}"
                       "#appNameLabel,#versionLabel{color:#4d6382;}"
                       "#CopyrightLabel{color:#a6a6a6;}"));

    verticalLayout_3 = new QVBoxLayout(dialog);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 6, 0, 6);

    titleFrame = new QFrame(dialog);
    titleFrame->setObjectName(QStringLiteral("titleFrame"));
    horizontalLayout_5 = new QHBoxLayout(titleFrame);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout_5->setSpacing(0);
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    // The two fixed spacers keep 15 pixels free at either end of the title row; the expanding one
    // between them pushes the close button to the right.
    horizontalLayout_5->addItem(new QSpacerItem(15, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    titleLabel = new QLabel(titleFrame);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setFont(semibold(15));
    horizontalLayout_5->addWidget(titleLabel);
    horizontalLayout_5->addItem(new QSpacerItem(218, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    Btn_Close = new QPushButton(titleFrame);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setFixedSize(24, 18);
    Btn_Close->setFocusPolicy(Qt::NoFocus);
    horizontalLayout_5->addWidget(Btn_Close);
    horizontalLayout_5->addItem(new QSpacerItem(15, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    verticalLayout_3->addWidget(titleFrame);

    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->addItem(new QSpacerItem(30, 30, QSizePolicy::Minimum, QSizePolicy::Fixed));
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(0);
    horizontalLayout_4->addItem(new QSpacerItem(90, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    logoLabel = new QLabel(dialog);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    logoLabel->setFixedSize(48, 48);
    horizontalLayout_4->addWidget(logoLabel);
    horizontalLayout_4->addItem(new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    versionFrame = new QFrame(dialog);
    versionFrame->setObjectName(QStringLiteral("versionFrame"));
    verticalLayout = new QVBoxLayout(versionFrame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    appNameLabel = new QLabel(versionFrame);
    appNameLabel->setObjectName(QStringLiteral("appNameLabel"));
    appNameLabel->setFont(semibold(12));
    horizontalLayout_3->addWidget(appNameLabel);
    horizontalLayout_3->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_3);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->addItem(new QSpacerItem(68, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    versionLabel = new QLabel(versionFrame);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setFont(semibold(11));
    horizontalLayout_2->addWidget(versionLabel);
    horizontalLayout_2->addItem(new QSpacerItem(68, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_2);
    horizontalLayout_4->addWidget(versionFrame);
    horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2->addLayout(horizontalLayout_4);
    verticalLayout_2->addItem(new QSpacerItem(20, 18, QSizePolicy::Minimum, QSizePolicy::Expanding));
    verticalLayout_3->addLayout(verticalLayout_2);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->addItem(new QSpacerItem(48, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    CopyrightLabel = new QLabel(dialog);
    CopyrightLabel->setObjectName(QStringLiteral("CopyrightLabel"));
    CopyrightLabel->setFont(semibold(12));
    horizontalLayout->addWidget(CopyrightLabel);
    horizontalLayout->addItem(new QSpacerItem(48, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_3->addLayout(horizontalLayout);

    // Must follow the creation of the widgets, since it writes to the labels and the button
    // without a null check.
    retranslateUi(dialog);
    // The slot is looked up by its text at run time, so renaming onClose() still compiles but
    // leaves the button dead, with just a warning. connectSlotsByName() would not find it, as it
    // looks for names such as on_Btn_Close_clicked.
    QObject::connect(Btn_Close, SIGNAL(clicked()), dialog, SLOT(onClose()));
    QMetaObject::connectSlotsByName(dialog);
}

void AboutClass::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("AboutClass", "Dialog"));
    titleLabel->setText(QCoreApplication::translate("AboutClass", "About"));
    Btn_Close->setText(QString());
    logoLabel->setText(QString());
    appNameLabel->setText(QStringLiteral("Projector Velto"));
    versionLabel->setText(QStringLiteral("V"));
    CopyrightLabel->setText(QString());
}

} // namespace Ui

About::About(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setupUi(this);
    m_moveObject = new QMoveObject(this);
    // Replaces the whole set of flags, including those the caller passed to the constructor.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    // Lets whatever is behind the window show through where the background picture is transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    m_background.load(QStringLiteral(":/PC_About/images/PC_About/bg.png"));
    showWindowTitle(titleLabel, uiString(6001));
    appNameLabel->setText(uiString(6002));
    CopyrightLabel->setText(uiString(6003));
    versionLabel->setText(QStringLiteral("V") + versionText());
    // The filter sees the title row's events before the row itself does. It is installed on the
    // frame alone, not on the rest of the dialog.
    titleFrame->installEventFilter(m_moveObject);
    // Comes after setupUi(), which gives the labels the base sizes that are scaled here.
    scaleFontsForDpi();
}

About::~About()
{
    AboutDialogOpen = false;
}

QString About::versionText()
{
    // The link leads to the running executable. The path is cut to 259 units, which with the
    // closing zero makes 260. It stays in a named variable because utf16() points into the string
    // and is valid only while that lives.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).left(259);
    // Starts as all zeros, since fromUtf16() is given no length and reads up to the first zero.
    char16_t buffer[260] = {};
    if (fileVersionText(reinterpret_cast<const char16_t *>(self.utf16()), buffer, 260))
        return QString::fromUtf16(buffer);
    return QStringLiteral("1.0.0.0");
}

// Works from the labels' current sizes, so a second call would scale sizes that are already
// scaled. The window itself stays 450 by 175, and larger text gets no extra room.
void About::scaleFontsForDpi()
{
    if (ScreenDpi <= BaseDpi)
        return;
    for (QLabel *label : {titleLabel, appNameLabel, versionLabel, CopyrightLabel}) {
        QFont font = label->font();
        font.setPointSize(scaledPointSize(font.pointSize()));
        label->setFont(font);
    }
}

void About::onShow()
{
    // Has to be set before exec(), which returns only once the dialog has ended.
    AboutDialogOpen = true;
    // Escape, the window system's close and the close button all end the
    // modal run; the flag must not outlive it whichever ends it, or the pages
    // refuse every push from then on.
    const auto closed = qScopeGuard([] { AboutDialogOpen = false; });
    exec();
}

// Hiding a dialog also ends its exec(), so onShow() then returns. Unlike onClose(), this sends no
// signal.
void About::onHide()
{
    AboutDialogOpen = false;
    hide();
}

// Reached from the close button through the connection made in setupUi(). The flag is cleared
// before the signal goes out, so a directly connected slot already finds it false, though the
// window is still open until close() runs.
void About::onClose()
{
    AboutDialogOpen = false;
    emit sigPopDialogClose(false);
    close();
}

void About::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // Stretches the picture over the whole window whatever its own size. It is the same file that
    // the style sheet names for the dialog, so a new picture has to be changed in both places.
    painter.drawPixmap(QRect(0, 0, width(), height()), m_background);
}

// Returning false leaves every native message to Qt's normal handling, and result is left
// untouched.
bool About::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    Q_UNUSED(result);
    return false;
}
