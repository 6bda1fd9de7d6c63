#pragma once

#include <QAccessible>
#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the views need to know about the running application: its version, the build log's
// location, its icon, the platform's fixed-width font, the scale of the desktop's text, how to
// install the compiler tools by hand on this system, and the sentences in the platform's own
// words (MachineWording): those that name the machine and those that name the compiler tools.
class AppInfo : public QObject, private QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QUrl installLog READ installLog CONSTANT)
    Q_PROPERTY(QUrl icon READ icon CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(qreal textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(bool screenReader READ screenReader NOTIFY screenReaderChanged)
    Q_PROPERTY(QColor link READ link NOTIFY paletteChanged)
    Q_PROPERTY(QString toolsAdvice READ toolsAdvice CONSTANT)
    Q_PROPERTY(QString builtOnce READ builtOnce CONSTANT)
    Q_PROPERTY(QString downloadCost READ downloadCost CONSTANT)
    Q_PROPERTY(QString freeMeanwhile READ freeMeanwhile CONSTANT)
    Q_PROPERTY(QString toolsNeeded READ toolsNeeded CONSTANT)
    Q_PROPERTY(QString waitingForTools READ waitingForTools CONSTANT)
    Q_PROPERTY(QString installToolsButton READ installToolsButton CONSTANT)

  public:
    explicit AppInfo(QObject* parent = nullptr);
    ~AppInfo() override;

    // The short version from the information dictionary; empty when missing or not text.
    QString version() const { return m_version; }
    QUrl installLog() const;
    static QUrl icon();
    QString monospaceFamily() const;
    QString toolsAdvice() const;
    QString builtOnce() const;
    QString downloadCost() const;
    QString freeMeanwhile() const;
    QString toolsNeeded() const;
    QString waitingForTools() const;
    QString installToolsButton() const;
    // How much larger than the 13 points these views were drawn at the desktop's text is, and
    // never below 1: the application font's size in pixels (points at the screen's logical
    // resolution) over 13. The text styles and the lengths that grow with the text follow it.
    // macOS keeps its fixed text styles: 1.
    static qreal textScale();
    // Assistive technology (a screen reader) is listening to the application.
    static bool screenReader() { return QAccessible::isActive(); }
    // The desktop palette's colour for links (SystemPalette has none).
    static QColor link();

  signals:
    void textScaleChanged();
    void screenReaderChanged();
    void paletteChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void accessibilityActiveChanged(bool) override { emit screenReaderChanged(); }
    QString m_version;
};
