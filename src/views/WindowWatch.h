#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Sees the events of `window` before the window and its items do (see eventFilter()); the
// watches the views place on their window derive from it.
class WindowWatch : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

  public:
    explicit WindowWatch(QObject* parent = nullptr) : QObject(parent) {}

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);

  signals:
    void windowChanged();

  private:
    QPointer<QWindow> m_window;
};
