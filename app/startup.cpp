#include "startup.h"

#include "appglobals.h"
#include "application.h"
#include "appmodule.h"
#include "mainwindowview.h"
#include "uistringtable.h"
#include "utilities.h"

#include "datafolder/datafolder.h"
#include "singleinstance/singleinstance.h"
#include "sysinfo/sysinfo.h"

#include "imaging/imaging.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QFileInfo>
#include <QFont>
#include <QTranslator>

QString uiFilePath(const QString &language, const QString &fileName, const QString &programFolder)
{
    const QString path = programFolder + QLatin1Char('/') + language + QStringLiteral("/UI/") + fileName;
    return QFileInfo(path).isFile() ? path : QString();
}

int chooseUiLanguage(const QStringList &languages, const QString &programFolder, QTranslator *translator,
                     QCoreApplication *app)
{
    UiLanguage = 0;
    for (const QString &entry : languages) {
        QString folder;
        if (entry.compare(QLatin1String("zh-CN"), Qt::CaseInsensitive) == 0) {
            UiLanguage = 1;
            folder = QStringLiteral("zh-CN");
        } else if (entry.compare(QLatin1String("ja-JP"), Qt::CaseInsensitive) == 0) {
            UiLanguage = 2;
            folder = QStringLiteral("ja-JP");
        } else {
            continue;
        }
        // The folder is spelled as above whatever the case of the entry; a
        // missing file leaves the translator empty but still installed.
        const QString path = uiFilePath(folder, QStringLiteral("qt_language.qm"), programFolder);
        if (translator) {
            if (!path.isEmpty() && !translator->load(path))
                qCDebug(veltoDebug) << "dovra log:"
                                    << "cannot load" << path;
            if (app)
                app->installTranslator(translator);
        }
        break;
    }
    return UiLanguage;
}

void installFontSubstitutes()
{
    // The forms are laid out for "Segoe UI"; without it, fontconfig's default
    // sans is wide enough to clip the fixed-size captions. These families
    // have metrics close to it.
    const QStringList close = {QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                               QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), close);
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"), close);
}

int runVelto(int argc, char **argv)
{
    if (!isWindows7OrLaterClient())
        return 0;
    WindowsVistaOr8 = isVistaOrWindows8();
    Wow64Process = isWow64Process();

    // The stack's servers cap their connections; the default descriptor
    // limit is below what those caps add up to.
    if (!sysinfo::raiseDescriptorLimit())
        qWarning() << "dovra log:"
                   << "descriptor limit stays at its default";

    int exitCode = 0;
    // The web page's engine shares the GUI's OpenGL contexts; it must be told
    // before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *app = new Application(argc, argv);
    auto *translator = new QTranslator;
    auto *languages = new QStringList(detectUiLanguages());
    qCDebug(veltoDebug) << "dovra log:"
                        << "dqLanguageList = " << *languages;
    installFontSubstitutes();
    Application::setFont(QFont(QStringLiteral("Segoe UI")));
    chooseUiLanguage(*languages, datafolder::programFolder(), translator, app);

    auto *instance = new SingleInstance(QString::fromLatin1(kInstanceName));
    switch (instance->acquire()) {
    case SingleInstance::Result::Secondary:
        // The running instance raises its own window; this start ends here.
        delete instance;
        delete languages;
        delete translator;
        delete app;
        return 0;
    case SingleInstance::Result::Failed:
        // Refusing to start because the check is impossible would lock the
        // user out; run, and say why a second start may not be caught.
        qWarning() << "dovra log:"
                   << "single-instance check unavailable:" << instance->errorText();
        break;
    case SingleInstance::Result::Primary:
        QObject::connect(instance, &SingleInstance::raiseRequested, [] {
            qCDebug(veltoDebug) << "dovra log:"
                                << "raise requested by a second start";
            bringWindowToFront(g_mainWindow);
        });
        break;
    }

    loadStringTable(QStringLiteral("AppRes.xml"));
    initImagingLibraries();
    auto *module = new AppModule;
    if (module->init()) {
        ScreenDpi = sysinfo::screenDpi();
        auto *window = new MainWindowView;
        window->show();
        window->raise();
        exitCode = app->exec();
        delete window;
    }
    releaseImagingLibraries();
    releaseStringTable();
    delete module;
    delete instance;
    delete languages;
    delete translator;
    delete app;
    return exitCode;
}
