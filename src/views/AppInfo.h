#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the views need to know about the running application: its version, the build log's
// location, its icon, the platform's fixed-width font, the size of the desktop's text and how
// to install the compiler tools by hand on this system.
class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QUrl installLog READ installLog CONSTANT)
    Q_PROPERTY(QUrl icon READ icon CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(qreal fontPixelSize READ fontPixelSize NOTIFY fontPixelSizeChanged)
    Q_PROPERTY(QString toolsAdvice READ toolsAdvice CONSTANT)

  public:
    explicit AppInfo(QObject* parent = nullptr);

    // The short version from the information dictionary; empty when missing or not text.
    QString version() const { return m_version; }
    QUrl installLog() const;
    static QUrl icon();
    QString monospaceFamily() const;
    QString toolsAdvice() const;
    // The application font's size in pixels (points at the screen's logical resolution).
    static qreal fontPixelSize();

  signals:
    void fontPixelSizeChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString m_version;
};
