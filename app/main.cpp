#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Projector Velto"));
    window.setWindowTitle(QStringLiteral("Projector Velto"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
