#pragma once

#include <QStringView>

#include <compare>

// Release versions: whole numbers joined by full stops ("1", "1.10", "2.0.3"), compared number
// by number, so "1.10" is newer than "1.9"; missing trailing numbers count as zero ("1.0" equals
// "1"). Numbers of any length compare exactly.
namespace UpdateVersion {

bool isValid(QStringView version);

// Unordered when either side is not a valid version.
std::partial_ordering compare(QStringView left, QStringView right);

} // namespace UpdateVersion
