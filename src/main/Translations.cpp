#include "main/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace Translations {

namespace {

// The desktop's languages in its order of preference; English, the source language, ends the
// search, so that a German catalogue never stands in for English further up the list.
QTranslator* ownCatalogue(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    for (const QString& name : locale.uiLanguages()) {
        const QLocale language(name);
        if (language.language() == QLocale::English) break;
        if (translator->load(language, QStringLiteral("orvanta"), QStringLiteral("_"),
                             QStringLiteral(":/i18n")))
            return translator.release();
    }
    return nullptr;
}

} // namespace

QString install(const QLocale& locale) {
    QTranslator* own = ownCatalogue(locale);
    if (!own) return {};
    QCoreApplication::installTranslator(own);
    // Qt's buttons and file dialogs speak the language the application speaks, not another one
    // further down the desktop's list.
    const QString language = own->language();
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return language;
}

} // namespace Translations
