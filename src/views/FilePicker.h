#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

class QFileDialog;

// The platform's own open-file dialog for one file, in a window of its own, shown exactly while
// `active` is true. Closing it by the user (pick or cancel) sets `active` false and reports
// `closed`; setting `active` false closes it without a report.
class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // Filters as "Description (*.ext *.ext)", the first one selected.
    Q_PROPERTY(
        QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    // The window the dialog belongs to.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

  public:
    explicit FilePicker(QObject* parent = nullptr);
    ~FilePicker() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList& filters);
    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);

  signals:
    void activeChanged();
    void titleChanged();
    void nameFiltersChanged();
    void windowChanged();
    // The user chose the file at `location`, on this computer (made by FileLocation::fromUrl);
    // `closed` follows. A choice that is no file here (a remote location) is not reported.
    void picked(const QUrl& location);
    // The user closed the dialog, with or without a choice.
    void closed();

  private:
    void openDialog();
    void closeDialog();
    void finish(QFileDialog* dialog, int result);

    bool m_active = false;
    QString m_title;
    QStringList m_nameFilters;
    QPointer<QWindow> m_window;
    QPointer<QFileDialog> m_dialog;
};
