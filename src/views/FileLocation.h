#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Turns a location that the open-file dialog or a drop hands over into the file location the
// installer holds, keeping every byte of the file's name. A file URL's percent-encoded path is
// the name's bytes, which need not be UTF-8 (a drag from a file manager or a desktop portal's
// dialog delivers them as they are); they are decoded as NativePath decodes the names preset in
// the environment, so the install script receives the same bytes. Other URLs pass unchanged.
class FileLocation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    explicit FileLocation(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QUrl fromUrl(const QUrl& location);
    // Whether `location` names a file on this computer: only such a location fills a file slot
    // (a web address does not, whether dropped or handed back by a dialog).
    Q_INVOKABLE static bool isFile(const QUrl& location) { return location.isLocalFile(); }
};
