#pragma once

#include "main/SetupWindow.h"
#include "setup/Installer.h"

#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QtTest>

#include <memory>

// The phase that a test table names: "needTools", "choose", "working", "ready" or "failed" (with
// `message`).
inline Phase phaseNamed(const QString& name, const QString& message = {}) {
    if (name == u"needTools") return Phase::needTools();
    if (name == u"working") return Phase::working();
    if (name == u"ready") return Phase::ready();
    if (name == u"failed") return Phase::failed(message);
    return Phase::choose();
}

// The real setup view, loaded offscreen for an Installer that outlives it, shown and active.
class ViewHarness {
  public:
    explicit ViewHarness(Installer& installer) {
        m_view->setResizeMode(QQuickView::SizeViewToRootObject);
        m_view->setInitialProperties(
            {{QStringLiteral("installer"), QVariant::fromValue(&installer)}});
        m_view->setSource(SetupWindow::defaultView());
        if (m_view->status() != QQuickView::Ready) qWarning() << m_view->errors();
        m_view->show();
        m_view->requestActivate();
        if (!QTest::qWaitForWindowActive(m_view.get())) qWarning("The view did not become active");
    }

    QQuickView* window() const { return m_view.get(); }
    QQuickItem* root() const { return m_view->rootObject(); }

    // The item named `name` (its objectName) in the view; null when there is none. A replaced
    // pane may linger until its deferred deletion, outside the scene: it does not count.
    QQuickItem* item(const QString& name) const { return inScene(root(), name); }
    // The item named `name` inside the item named `parent`.
    QQuickItem* item(const QString& parent, const QString& name) const {
        return inScene(item(parent), name);
    }

    bool shown(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }

    QString text(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString()
                     : QStringLiteral("<missing %1>").arg(name);
    }

    QString text(const QString& parent, const QString& name) const {
        QQuickItem* found = item(parent, name);
        return found ? found->property("text").toString()
                     : QStringLiteral("<missing %1>").arg(name);
    }

    // The texts of every visible item that shows one.
    QStringList visibleTexts() const {
        QStringList texts;
        for (QQuickItem* item : root()->findChildren<QQuickItem*>()) {
            const QVariant text = item->property("text");
            if (item->isVisible() && text.isValid()) texts << text.toString();
        }
        return texts;
    }

    void press(Qt::Key key) { QTest::keyClick(m_view.get(), key); }

    void click(const QString& name) { click(item(name), name); }
    void click(const QString& parent, const QString& name) { click(item(parent, name), name); }

    // The item named `name` among the items drawn inside `outer` (delegates of views included).
    static QQuickItem* drawnItem(QQuickItem* outer, const QString& name) {
        for (QQuickItem* child : outer->childItems()) {
            if (child->objectName() == name) return child;
            if (QQuickItem* found = drawnItem(child, name)) return found;
        }
        return nullptr;
    }

    static int drawnItems(QQuickItem* outer, const QString& prefix) {
        int count = 0;
        for (QQuickItem* child : outer->childItems())
            count += (child->objectName().startsWith(prefix) ? 1 : 0) + drawnItems(child, prefix);
        return count;
    }

  private:
    static QQuickItem* inScene(QQuickItem* outer, const QString& name) {
        if (!outer) return nullptr;
        for (QQuickItem* found : outer->findChildren<QQuickItem*>(name))
            if (found->window()) return found;
        return nullptr;
    }

    void click(QQuickItem* target, const QString& name) {
        QVERIFY2(target, qPrintable(name));
        // The window follows the content's height once the platform has resized it.
        QTRY_COMPARE(m_view->height(), qRound(root()->height()));
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    std::unique_ptr<QQuickView> m_view = std::make_unique<QQuickView>();
};
