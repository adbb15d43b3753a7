// A program that converts one document again and again through a kept
// LibreOffice, from a thread of its own as the document host does, until it
// is killed. It prints "converted" after the first conversion. The document
// host's suite kills it and looks for LibreOffice processes left behind.
//
// Usage: player_officechild DOCUMENT WORKFOLDER
#include "preview/officeinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString document = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);
    std::thread worker([&] {
        const QString profile = QDir(work).filePath(QStringLiteral("profile"));
        QDir().mkpath(profile);
        preview::OfficeInstance office(profile);
        for (int round = 0;; ++round) {
            QTemporaryDir output(QDir(work).filePath(QStringLiteral("out-XXXXXX")));
            QString pdf;
            const auto result = office.convert(document, output.path(), {}, &pdf);
            if (round == 0) {
                std::printf("%s\n",
                            result == preview::OfficeConverter::Result::Converted ? "converted" : "failed");
                std::fflush(stdout);
            }
        }
    });
    worker.join();
    return 0;
}
