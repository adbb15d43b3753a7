#pragma once
// The About window: product name, version and legal line, modal while shown.

#include "ui_about.h"

#include <QDialog>
#include <QPixmap>

class QMoveObject;

class About : public QDialog, public Ui::AboutClass
{
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~About() override;

    // The program's version: the running program file's version, or
    // "1.0.0.0" when it has none.
    static QString versionText();

signals:
    void sigPopDialogClose(bool);

public slots:
    void onClose();
    void onShow();
    void onHide();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void scaleFontsForDpi();

    QPixmap m_background;
    QMoveObject *m_moveObject = nullptr;
};
