#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QWindow;

// Opens a log file in the application that the desktop associates with it or, where that does
// not work (no opener, or one that fails), in a log window of the application's own centred on
// `near` (see LogOpening).
class LogOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit LogOpener(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static void open(const QUrl& file, QWindow* near = nullptr);
};
