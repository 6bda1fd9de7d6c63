/*
 * Gives each phase case a fixed text name; a value outside the enumeration falls through to an
 * empty string.
 */
#include "setup/Phase.h"

QString Phase::name() const {
    switch (m_kind) {
    case NeedTools:
        return QStringLiteral("needTools");
    case Choose:
        return QStringLiteral("choose");
    case Working:
        return QStringLiteral("working");
    case Ready:
        return QStringLiteral("ready");
    case Failed:
        return QStringLiteral("failed");
    }
    return {};
}
