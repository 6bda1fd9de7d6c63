#include "views/FilePicker.h"

#include "views/FileLocation.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

FilePicker::FilePicker(QObject* parent) : QObject(parent) {}

FilePicker::~FilePicker() {
    closeDialog();
}

void FilePicker::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    emit activeChanged();
    if (active)
        openDialog();
    else
        closeDialog();
}

void FilePicker::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    emit titleChanged();
}

void FilePicker::setNameFilters(const QStringList& filters) {
    if (filters == m_nameFilters) return;
    m_nameFilters = filters;
    emit nameFiltersChanged();
}

void FilePicker::setWindow(QWindow* window) {
    if (window == m_window) return;
    m_window = window;
    emit windowChanged();
}

void FilePicker::openDialog() {
    if (m_dialog) return;
    auto* dialog = new QFileDialog(nullptr, m_title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(m_nameFilters);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (QDir(downloads).exists()) dialog->setDirectory(downloads);
    // Modal, but without a nested event loop: the window keeps drawing behind it.
    dialog->setWindowModality(Qt::ApplicationModal);
    if (m_window) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(m_window);
    }
    connect(dialog, &QFileDialog::finished, this,
            [this, dialog](int result) { finish(dialog, result); });
    m_dialog = dialog;
    dialog->show();
}

void FilePicker::closeDialog() {
    if (!m_dialog) return;
    QFileDialog* dialog = m_dialog;
    m_dialog = nullptr; // closed by the program, not by the user: no report
    dialog->reject();
}

void FilePicker::finish(QFileDialog* dialog, int result) {
    if (dialog != m_dialog) return;
    m_dialog = nullptr;
    const QList<QUrl> urls = dialog->selectedUrls();
    if (result == QDialog::Accepted && !urls.isEmpty() && FileLocation::isFile(urls.constFirst()))
        emit picked(FileLocation::fromUrl(urls.constFirst()));
    // The window it came from gets the keyboard back, its focus where it was (a window manager
    // would give it back; the offscreen platform does not).
    if (m_window && m_window->isVisible()) m_window->requestActivate();
    if (m_active) {
        m_active = false;
        emit activeChanged();
    }
    emit closed();
}
