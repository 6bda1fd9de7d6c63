#include "updates/UpdateVersion.h"

#include <QList>

#include <algorithm>

namespace {

bool isNumber(QStringView part) {
    return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

QStringView withoutLeadingZeros(QStringView number) {
    while (number.size() > 1 && number.front() == QLatin1Char('0'))
        number = number.mid(1);
    return number;
}

// Exact for numbers of any length: the longer number is larger, equal lengths compare digit by
// digit.
std::strong_ordering compareNumbers(QStringView left, QStringView right) {
    left = withoutLeadingZeros(left);
    right = withoutLeadingZeros(right);
    if (left.size() != right.size()) return left.size() <=> right.size();
    return left.compare(right) <=> 0;
}

} // namespace

namespace UpdateVersion {

bool isValid(QStringView version) {
    const QList<QStringView> parts = version.split(QLatin1Char('.'));
    return std::all_of(parts.begin(), parts.end(), isNumber);
}

std::partial_ordering compare(QStringView left, QStringView right) {
    if (!isValid(left) || !isValid(right)) return std::partial_ordering::unordered;
    const QList<QStringView> leftParts = left.split(QLatin1Char('.'));
    const QList<QStringView> rightParts = right.split(QLatin1Char('.'));
    const qsizetype count = std::max(leftParts.size(), rightParts.size());
    const QStringView zero = u"0";
    for (qsizetype i = 0; i < count; ++i) {
        const auto order = compareNumbers(leftParts.value(i, zero), rightParts.value(i, zero));
        if (order != 0) return order;
    }
    return std::partial_ordering::equivalent;
}

} // namespace UpdateVersion
