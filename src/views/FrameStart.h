#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Says when `window` is about to draw a frame, before the render loop takes its pending update
// and polishes its items: what is changed then (texts, sizes) is laid out and drawn in that
// frame. A Qt Quick window's own signals of a frame (afterAnimating and later) come after both,
// so a change made there asks for a frame more.
class FrameStart : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

  public:
    explicit FrameStart(QObject* parent = nullptr) : QObject(parent) {}

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);

  signals:
    void windowChanged();
    void starting();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWindow> m_window;
};
