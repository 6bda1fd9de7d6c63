#include "main/AppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::run() { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }
