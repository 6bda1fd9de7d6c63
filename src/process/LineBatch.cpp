#include "process/LineBatch.h"

QStringList LineBatch::lines() const {
    QStringList lines;
    forEachLine([&](QStringView line) { lines.append(line.toString()); });
    return lines;
}
