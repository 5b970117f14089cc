#pragma once

// Telling a close the user asked for from one the program made: on X11 a
// window manager passes its close button, Alt+F4 or a task bar's close to the
// window as WM_DELETE_WINDOW of WM_PROTOCOLS, which a widget's nativeEvent
// sees before its close event. QWidget::close and
// QApplication::closeAllWindows send no such message (and Qt marks the close
// events of the latter spontaneous as well). GUI thread.

class QByteArray;

namespace plat {

// Whether the native event (eventType and message as nativeEvent gets them)
// is a window manager's close request. False off X11.
bool IsCloseRequest(const QByteArray& eventType, void* message);

// The X window a window manager's close request is for; 0 for any other
// event and off X11.
unsigned long CloseRequestWindow(const QByteArray& eventType, void* message);

}  // namespace plat
