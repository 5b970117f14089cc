#pragma once

// The primary screen's rectangles; empty without a screen. GUI thread.

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

inline QRect PrimaryScreenGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// The part of it that windows may cover (without the task bar).
inline QRect PrimaryAvailableGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
